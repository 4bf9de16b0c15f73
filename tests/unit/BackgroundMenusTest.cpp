// The open menus of an application: each starting point finds what it should, each menu once, and
// the search stops at its budgets.
#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/AXAttr.h"
#include "main/Background.h"

namespace tavrin {
namespace background_menus_test {

using platform::Json;

// A menu bar with a closed and an open menu (the open one with a submenu), a pop-up showing its
// menu, a context menu in a layer-101 window, and the focus on an item of another open menu that
// the pop-up button holds.
constexpr std::string_view kScene = R"({"version": 1, "applications": [
  {"pid": 601, "bundleId": "com.example.menus", "active": true, "focus": "focusItem", "windows": [
    {"number": 61, "frame": [0, 0, 600, 400], "tree": {"children": [
      {"id": "popup", "role": "AXPopUpButton", "frame": [10, 40, 100, 20],
       "attributes": {"AXShownMenuUIElement": {"element": "popMenu"}}, "children": [
        {"id": "popMenu", "role": "AXMenu", "title": "Pop", "frame": [10, 60, 100, 40], "children": [
          {"role": "AXMenuItem", "title": "One"}, {"role": "AXMenuItem", "title": "Two"}]},
        {"id": "focusMenu", "role": "AXMenu", "title": "Focus", "frame": [300, 40, 100, 40], "children": [
          {"id": "focusItem", "role": "AXMenuItem", "title": "Here", "frame": [300, 40, 100, 20]}]}]}]}},
    {"number": 62, "frame": [200, 200, 100, 60], "layer": 101, "tree": {"children": [
      {"id": "context", "role": "AXMenu", "title": "Context", "frame": [200, 200, 100, 60], "children": [
        {"id": "copy", "role": "AXMenuItem", "title": "Copy", "frame": [200, 200, 100, 60]}]}]}}],
   "menuBar": {"id": "bar", "frame": [0, 0, 600, 24], "children": [
     {"role": "AXMenuBarItem", "title": "File", "frame": [10, 0, 40, 24], "children": [
       {"role": "AXMenu", "title": "File", "attributes": {"AXVisible": false}, "frame": [10, 24, 100, 100], "children": [
         {"role": "AXMenuItem", "title": "New"}]}]},
     {"role": "AXMenuBarItem", "title": "Edit", "frame": [50, 0, 40, 24], "children": [
       {"id": "editMenu", "role": "AXMenu", "title": "Edit", "frame": [50, 24, 100, 100], "children": [
         {"role": "AXMenuItem", "title": "Undo"},
         {"role": "AXMenuItem", "title": "Find", "children": [
           {"role": "AXMenu", "title": "Find", "frame": [150, 40, 100, 40], "children": [
             {"role": "AXMenuItem", "title": "Next"}]}]}]}]}]}}]})";

Json record(const char* title, std::vector<std::string> items) {
  return {{"title", title}, {"items", items}};
}

TEST(BackgroundMenus, EveryStartingPointFindsItsMenusOnceInOrder) {
  simtest::Installed on(kScene);
  const auto app = on.sim.ax().applicationElement(601);
  // The context menu through its window first, the known menu next, then the menu bar through the
  // application (the closed File menu left out; windows are not entered), and the focus chain
  // last: its menu, then the pop-up's shown menu from the button above it.
  const Json found = Background::menus(app, {on.sim.el("editMenu")});
  EXPECT_EQ(found, (Json{record("Context", {"Copy"}), record("Edit", {"Undo", "Find"}), record("Find", {"Next"}),
                         record("Focus", {"Here"}), record("Pop", {"One", "Two"})}));
}

TEST(BackgroundMenus, NothingOpenAnswersEmpty) {
  simtest::Installed on(R"({"version": 1, "applications": [{"pid": 601, "active": true,
    "menuBar": {"frame": [0, 0, 600, 24], "children": [
      {"role": "AXMenuBarItem", "title": "File", "children": [
        {"role": "AXMenu", "title": "File", "frame": [10, 24, 0, 100], "children": [{"role": "AXMenuItem", "title": "New"}]}]}]}}]})");
  EXPECT_EQ(Background::menus(on.sim.ax().applicationElement(601), {}), Json::array());
}

TEST(BackgroundMenus, AMenuReportsAndFollowsItsFirstFortyItems) {
  // Item 41 holds an open submenu, which is therefore never reached.
  simtest::Installed on(R"({"version": 1, "applications": [{"pid": 601, "active": true,
    "menuBar": {"frame": [0, 0, 600, 24], "children": [
      {"role": "AXMenuBarItem", "title": "Long", "children": [
        {"role": "AXMenu", "title": "Long", "frame": [10, 24, 100, 100], "children": [
          {"repeat": {"count": 50, "element": {"role": "AXMenuItem", "title": "i{i}"}}}]}]}]}}]})");
  const Json found = Background::menus(on.sim.ax().applicationElement(601), {});
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0]["items"].size(), 40u);
  EXPECT_EQ(found[0]["items"][0], "i1");
  EXPECT_EQ(found[0]["items"][39], "i40");
}

// A chain of submenus, each menu at two levels below the last: depth 0 is the known menu.
std::string chain(int menus) {
  std::string tree = R"({"role": "AXMenu", "title": "m)" + std::to_string(menus) + R"(", "frame": [0, 0, 10, 10], "children": []})";
  for (int k = menus - 1; k >= 1; --k) {
    tree = R"({"role": "AXMenu", "title": "m)" + std::to_string(k) +
           R"(", "frame": [0, 0, 10, 10], "children": [{"role": "AXMenuItem", "title": "to", "children": [)" + tree +
           "]}]}";
  }
  return tree;
}

TEST(BackgroundMenus, DepthStopsBelowEight) {
  // Menus lie at depths 0, 2, 4, 6, 8 and 10: the first five are recorded.
  std::string scene = R"({"version": 1, "applications": [{"pid": 601, "active": true,
    "menuBar": {"frame": [0, 0, 600, 24], "children": [{"id": "top", "role": "AXMenuBarItem", "children": [)" +
                      chain(6) + "]}]}}]}";
  simtest::Installed on(scene);
  const auto top = on.sim.el("top");
  const Json found = Background::menus(on.sim.ax().applicationElement(601),
                                       {platform::ax::Element(AXAttr::elements(top, "AXChildren").at(0))});
  std::vector<std::string> titles;
  for (const Json& r : found) titles.push_back(r["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5"}));
}

TEST(BackgroundMenus, TheSearchStopsAfterOneHundredSixtyElements) {
  // The application, its menu bar, then 200 bar items each with an open menu of one item: each item
  // costs three visits (item, menu, menu item) after the first two.
  simtest::Installed on(R"({"version": 1, "applications": [{"pid": 601, "active": true,
    "menuBar": {"frame": [0, 0, 600, 24], "children": [
      {"repeat": {"count": 200, "element": {"role": "AXMenuBarItem", "title": "b{i}", "children": [
        {"role": "AXMenu", "title": "m{i}", "frame": [0, 24, 10, 10], "children": [{"role": "AXMenuItem", "title": "x"}]}]}}}]}}]})");
  const Json found = Background::menus(on.sim.ax().applicationElement(601), {});
  // 2 + 3 * 52 = 158 visits record 52 menus; the 53rd menu is the 160th visit and is recorded too.
  ASSERT_EQ(found.size(), 53u);
  EXPECT_EQ(found.back()["title"], "m53");
}

}  // namespace background_menus_test
}  // namespace tavrin
