// Menu listings: shortcut symbols, the bounds of the inventory of all menus in count and time,
// and what a path that leads nowhere says.
#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/Fail.h"
#include "main/Reader.h"

namespace tavrin {
namespace reader_menus_test {

using platform::Json;
using platform::ax::Value;

TEST(ReaderShortcut, SymbolsForModifiersThenTheCharacterUpperCased) {
  struct Case {
    std::optional<Value> character, modifiers;
    std::string shortcut;
  };
  const Case cases[] = {
      {"s", 1, "⇧⌘S"},
      {"s", 0, "⌘S"},
      {"q", 8, "Q"},
      {"x", 6, "⌃⌥⌘X"},
      {"x", 15, "⌃⌥⇧X"},
      {"é", 2, "⌥⌘É"},
      {"s", std::nullopt, "⌘S"},
      {"s", "1", "⌘S"},  // a text is no number
      {"s", 1.9, "⇧⌘S"},
      {std::nullopt, 1, ""},
      {"", 1, ""},
      {std::string(1, '\0'), 0, ""},
      {"\x08", 0, "⌘\x08"},
  };
  for (const Case& c : cases) {
    const MenuKey key{c.character ? &*c.character : nullptr, c.modifiers ? &*c.modifiers : nullptr};
    EXPECT_EQ(Reader::shortcut(key), c.shortcut) << c.shortcut;
  }
}

// The system's menu, then "Big" with `count` items, each answering in `latency` seconds, then a
// services menu by both names and a menu whose title only starts like one.
std::string menus(int count, double latency) {
  return R"({"version": 1, "applications": [{"pid": 111, "bundleId": "com.example.menus", "menuBar": {"children": [
    {"role": "AXMenuBarItem", "title": "System", "children": [{"role": "AXMenu", "children": [
      {"role": "AXMenuItem", "title": "About"}]}]},
    {"role": "AXMenuBarItem", "title": "Big", "children": [{"role": "AXMenu", "children": [
      {"repeat": {"count": )" +
         std::to_string(count) + R"(, "from": 1, "element": {"role": "AXMenuItem", "title": "Item {i}", "latency": )" +
         std::to_string(latency) + R"(}}},
      {"role": "AXMenuItem", "title": "Services", "children": [{"role": "AXMenu", "children": [
        {"role": "AXMenuItem", "title": "Hidden"}]}]},
      {"role": "AXMenuItem", "title": "서비스", "children": [{"role": "AXMenu", "children": [
        {"role": "AXMenuItem", "title": "Hidden"}]}]},
      {"role": "AXMenuItem", "title": "Services Menu", "children": [{"role": "AXMenu", "children": [
        {"role": "AXMenuItem", "title": "Shown"}]}]}]}]}]}}]})";
}

Json inventory(simtest::Installed& on) {
  return Reader::allMenus(Target{"com.example.menus"}, on.sim.ax().applicationElement(111));
}

TEST(ReaderAllMenus, LeavesOutTheSystemMenuAndServicesByName) {
  simtest::Installed on(menus(2, 0));
  EXPECT_EQ(inventory(on), (Json{{"menus", Json::array({{{"path", "Big › Item 1"}},
                                                         {{"path", "Big › Item 2"}},
                                                         {{"path", "Big › Services Menu › Shown"}}})}}));
}

TEST(ReaderAllMenus, StopsAtTwoThousandEntriesAndSaysSo) {
  struct Case {
    int items;
    size_t entries;
    bool cut;
  };
  // The menu ends with one more entry after its items ("Shown").
  const Case cases[] = {{1998, 1999, false}, {1999, 2000, true}, {2500, 2000, true}};
  for (const Case& c : cases) {
    simtest::Installed on(menus(c.items, 0));
    const Json reply = inventory(on);
    EXPECT_EQ(reply["menus"].size(), c.entries) << c.items;
    EXPECT_EQ(reply.contains("cut"), c.cut) << c.items;
    if (c.cut) {
      EXPECT_EQ(reply["cut"], true);
    }
  }
}

TEST(ReaderAllMenus, StopsAfterEightSeconds) {
  // A hundredth of a second an item: the 801st item is read at exactly 8 seconds, the next not.
  simtest::Installed on(menus(1000, 0.01));
  const Json reply = inventory(on);
  EXPECT_EQ(reply["menus"].size(), 801u);
  EXPECT_EQ(reply["menus"].back(), (Json{{"path", "Big › Item 801"}}));
  EXPECT_EQ(reply["cut"], true);
}

TEST(ReaderReadMenu, APathThatLeadsNowhereNamesThirtyTitlesAtTheMost) {
  std::string items;
  for (int i = 1; i <= 35; ++i) {
    items += (i > 1 ? "," : "") + std::string(R"({"role": "AXMenuBarItem", "title": "M)") + std::to_string(i) + R"("})";
  }
  simtest::Installed on(R"({"version": 1, "applications": [{"pid": 112, "bundleId": "com.example.wide",
    "menuBar": {"children": [{"role": "AXMenuBarItem", "title": ""}, )" + items + "]}}]}");
  try {
    Reader::readMenu(Target{"com.example.wide"}, on.sim.ax().applicationElement(112), "Help");
    ADD_FAILURE() << "found";
  } catch (const Fail& f) {
    std::string titles;
    for (int i = 1; i <= 30; ++i) titles += (i > 1 ? " · " : "") + std::string("「M") + std::to_string(i) + "」";
    EXPECT_EQ(f.code, "not_found");
    EXPECT_EQ(f.message, "「Help」 메뉴가 없다 — 지금 있는 것: " + titles);
  }
}

}  // namespace reader_menus_test
}  // namespace tavrin
