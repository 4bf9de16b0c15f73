// The scene's timeline fires its changes when virtual time reaches them, track by track, and items
// due at the same instant in scene order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"

namespace sim_timeline_test {

using namespace simtest;
using ax::Error;

std::vector<pid_t> frontToBackOwners(Sim& sim) {
  std::vector<pid_t> out;
  for (const auto& w : sim.windows().windowList(platform::kWindowListAll, 0)) out.push_back(*w.ownerPid);
  return out;
}

TEST(SimTimeline, EachKindOfChangeFiresAtItsTime) {
  Sim sim(R"({
    "version": 1,
    "permissions": {"accessibility": false},
    "applications": [
      {"pid": 7, "active": true, "windows": [{"number": 1, "frame": [0, 0, 10, 10], "tree": {"id": "w", "children": [
        {"id": "label", "role": "AXStaticText", "attributes": {"AXValue": "before"}},
        {"id": "row", "role": "AXRow"}]}}]},
      {"pid": 8, "windows": [{"number": 2, "frame": [0, 0, 10, 10]}]}
    ],
    "timeline": [
      {"at": 1, "set": {"element": "label", "attribute": "AXValue", "value": {"int": 3}}},
      {"at": 2, "remove": "row"},
      {"at": 3, "activate": 8},
      {"at": 4, "session": "lock"},
      {"at": 5, "grant": "accessibility"},
      {"at": 6, "revoke": "screenCapture"},
      {"at": 7, "hang": 8},
      {"at": 8, "unhang": 8},
      {"at": 9, "quit": 7},
      {"at": 10, "session": "unlock"}
    ]
  })");
  auto& ax = sim.ax();
  const ax::Element label = sim.el("label"), row = sim.el("row");
  auto value = [&] { return ax.copyAttribute(label, "AXValue").value; };
  // Each check runs half a second before and after its item.
  sim.sleep(0.5);
  EXPECT_EQ(value(), ax::Value("before"));
  sim.sleep(1);
  EXPECT_EQ(value(), ax::Value(int64_t(3)));
  EXPECT_EQ(ax.copyAttribute(row, "AXRole").error, Error::kSuccess);
  sim.sleep(1);
  EXPECT_EQ(ax.copyAttribute(row, "AXRole").error, Error::kInvalidUIElement);
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 7);
  sim.sleep(1);
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 8);
  EXPECT_EQ(frontToBackOwners(sim), (std::vector<pid_t>{8, 7}));
  EXPECT_EQ(sim.windows().session()->screenIsLocked, false);
  sim.sleep(1);
  EXPECT_EQ(sim.windows().session()->screenIsLocked, true);
  EXPECT_FALSE(ax.isProcessTrusted());
  sim.sleep(1);
  EXPECT_TRUE(ax.isProcessTrusted());
  EXPECT_TRUE(sim.permissions().screenCapturePreflight());
  sim.sleep(1);
  EXPECT_FALSE(sim.permissions().screenCapturePreflight());
  // Hung from 7 s to 8 s: a read at 7.5 s waits until the application answers again.
  sim.sleep(1);
  EXPECT_EQ(sim.now(), 7.5);
  EXPECT_EQ(ax.copyAttribute(ax.applicationElement(8), "AXRole").error, Error::kSuccess);
  EXPECT_EQ(sim.now(), 8.0);
  sim.sleep(0.5);
  EXPECT_EQ(ax.copyAttribute(label, "AXValue").error, Error::kSuccess);
  sim.sleep(1);
  EXPECT_EQ(ax.copyAttribute(label, "AXValue").error, Error::kInvalidUIElement);
  EXPECT_TRUE(sim.workspace().application(7)->terminated);
  sim.sleep(1);
  EXPECT_EQ(sim.windows().session()->screenIsLocked, false);
}

// Activations make the order of items visible: each one brings its application's window to the
// front, so the window list reads the activations back to front.
std::string sameInstant(const std::string& items) {
  return R"({"version": 1, "applications": [
    {"pid": 1, "windows": [{"number": 1, "frame": [0, 0, 1, 1]}]},
    {"pid": 2, "windows": [{"number": 2, "frame": [0, 0, 1, 1]}]},
    {"pid": 3, "windows": [{"number": 3, "frame": [0, 0, 1, 1]}]}],
    "timeline": [)" +
         items + "]}";
}

TEST(SimTimeline, ItemsDueAtTheSameInstantFireInSceneOrderAcrossTracks) {
  struct Case {
    std::string items;
    std::vector<pid_t> frontToBack;
  };
  const Case cases[] = {
      {R"({"at": 1, "track": "a", "activate": 1}, {"at": 1, "track": "b", "activate": 2})", {2, 1, 3}},
      {R"({"at": 1, "track": "b", "activate": 2}, {"at": 1, "track": "a", "activate": 1})", {1, 2, 3}},
      // Track "a" holds two of the three items; "b"'s item still fires between them.
      {R"({"at": 1, "track": "a", "activate": 1}, {"at": 1, "track": "b", "activate": 2},
          {"at": 1, "track": "a", "activate": 3})",
       {3, 2, 1}},
      // Track "a" waited since 0.5 s, track "b" since the start; the instant decides, then the scene.
      {R"({"at": 0.5, "track": "a", "activate": 3}, {"at": 1, "track": "b", "activate": 2},
          {"at": 1, "track": "a", "activate": 1})",
       {1, 2, 3}},
      {R"({"at": 2, "track": "a", "activate": 1}, {"at": 1, "track": "b", "activate": 2},
          {"at": 1.5, "activate": 3})",
       {1, 3, 2}},
  };
  for (const auto& c : cases) {
    Sim sim(sameInstant(c.items));
    sim.sleep(5);
    EXPECT_EQ(frontToBackOwners(sim), c.frontToBack) << c.items;
  }
}

TEST(SimTimeline, ItemsCountFromTheStartAndNothingFiresBeforeTimeMoves) {
  Sim sim(sameInstant(R"({"at": 0, "activate": 3})"));
  // The timeline's threads have not run: no wait has happened yet.
  EXPECT_EQ(frontToBackOwners(sim), (std::vector<pid_t>{1, 2, 3}));
  sim.sleep(0);
  EXPECT_EQ(frontToBackOwners(sim), (std::vector<pid_t>{3, 1, 2}));
  EXPECT_EQ(sim.now(), 0.0);
}

}  // namespace sim_timeline_test

namespace sim_timeline_test {

using namespace simtest;

// A button opens a dialog declared for later; its own button closes it; an application grows a
// web tree once its accessibility is switched on, as a browser does.
constexpr std::string_view kReactingScene = R"({
  "version": 1,
  "applications": [{
    "pid": 9, "active": true,
    "element": {"id": "app", "settable": ["AXManualAccessibility"],
                "reactions": [{"set": "AXManualAccessibility", "do": [{"add": "web"}]}]},
    "windows": [
      {"number": 1, "title": "main", "frame": [0, 0, 200, 200], "focused": true, "tree": {"id": "main", "children": [
        {"id": "open", "role": "AXButton", "actions": {"AXPress": 0, "AXShowMenu": -25206},
         "reactions": [{"perform": "AXPress", "do": [{"add": "dialog"}]},
                       {"perform": "AXShowMenu", "do": [{"remove": "main"}]}]},
        {"id": "web", "role": "AXWebArea", "later": true, "children": [{"id": "link", "role": "AXLink"}]},
        {"id": "after", "role": "AXStaticText"}]}},
      {"number": 2, "title": "dialog", "frame": [50, 50, 100, 80], "later": true, "tree": {"id": "dialog", "children": [
        {"id": "close", "role": "AXButton", "actions": {"AXPress": 0},
         "reactions": [{"perform": "AXPress", "do": [{"remove": "dialog"}]}]}]}}]}]
})";

std::vector<std::string> titles(Sim& sim, const char* attribute) {
  std::vector<std::string> out;
  auto windows = sim.ax().copyAttribute(sim.el("app"), attribute);
  if (const auto* list = windows.value.get<ax::Array>()) {
    for (const auto& w : *list) {
      auto t = sim.ax().copyAttribute(*w.get<ax::Element>(), "AXTitle");
      out.push_back(t.value.get<std::string>() ? *t.value.get<std::string>() : "?");
    }
  } else if (const auto* e = windows.value.get<ax::Element>()) {
    out.push_back(*sim.ax().copyAttribute(*e, "AXTitle").value.get<std::string>());
  }
  return out;
}

TEST(SimReactions, APressOpensADialogDeclaredForLaterAndItsButtonClosesIt) {
  Sim sim(kReactingScene);
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("close"), "AXRole").error, ax::Error::kInvalidUIElement);
  EXPECT_EQ(titles(sim, "AXWindows"), (std::vector<std::string>{"main"}));
  // A refused action does nothing, even where a reaction names it.
  EXPECT_EQ(sim.ax().performAction(sim.el("open"), "AXShowMenu"), ax::Error::kActionUnsupported);
  EXPECT_EQ(titles(sim, "AXWindows"), (std::vector<std::string>{"main"}));

  EXPECT_EQ(sim.ax().performAction(sim.el("open"), "AXPress"), ax::Error::kSuccess);
  EXPECT_EQ(titles(sim, "AXWindows"), (std::vector<std::string>{"dialog", "main"}));
  EXPECT_EQ(titles(sim, "AXFocusedWindow"), (std::vector<std::string>{"dialog"}));
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("close"), "AXRole").value, ax::Value("AXButton"));
  EXPECT_EQ(*sim.windows().windowList(platform::kWindowListOnScreenOnly, 0).front().number, 2u);

  EXPECT_EQ(sim.ax().performAction(sim.el("close"), "AXPress"), ax::Error::kSuccess);
  EXPECT_EQ(titles(sim, "AXWindows"), (std::vector<std::string>{"main"}));
  EXPECT_EQ(sim.desktop().journal(), platform::Json::parse(R"([
    {"add": "dialog", "by": "reaction", "t": 0},
    {"by": "reaction", "remove": "dialog", "t": 0}])"));
}

TEST(SimReactions, AWriteThatSwitchesAccessibilityOnAddsATreeInItsDeclaredPlace) {
  Sim sim(kReactingScene);
  auto children = [&] { return sim.ax().copyAttribute(sim.el("main"), "AXChildren").value; };
  EXPECT_EQ(children(), ax::Value(ax::Array{sim.el("open"), sim.el("after")}));
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("link"), "AXRole").error, ax::Error::kInvalidUIElement);
  EXPECT_EQ(sim.ax().setAttribute(sim.el("app"), "AXManualAccessibility", true), ax::Error::kSuccess);
  EXPECT_EQ(children(), ax::Value(ax::Array{sim.el("open"), sim.el("web"), sim.el("after")}));
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("link"), "AXRole").value, ax::Value("AXLink"));
}

TEST(SimReactions, TheLoaderRefusesWhatCannotWork) {
  struct Case {
    std::string scene;
    std::string message;
  } cases[] = {
      {R"({"version": 1, "applications": [{"pid": 1, "windows": [{"frame": [0, 0, 1, 1], "tree": {"children": [
          {"id": "b", "role": "AXButton"}]}}]}], "timeline": [{"at": 1, "add": "b"}]})",
       "timeline[0].add: only an element or window declared \"later\" is added"},
      {R"({"version": 1, "applications": [{"pid": 1, "windows": [{"frame": [0, 0, 1, 1], "tree": {"id": "w"}}]}],
          "timeline": [{"at": 1, "open": "w"}]})",
       "timeline[0].open: a window opens only from a window declared \"later\""},
      {R"({"version": 1, "applications": [{"pid": 1, "windows": [{"frame": [0, 0, 1, 1], "tree": {"children": [
          {"id": "b", "role": "AXButton", "later": true}]}}]}], "timeline": [{"at": 1, "open": "b"}]})",
       "timeline[0].open: a window opens only from a window declared \"later\""},
      {R"({"version": 1, "applications": [{"pid": 1, "element": {"later": true}}]})",
       "applications[0].element: unknown key \"later\""},
      {R"({"version": 1, "applications": [{"pid": 1, "element": {"reactions": [{"perform": "A", "set": "B", "do": []}]}}]})",
       "applications[0].element.reactions[0]: a reaction answers either \"perform\", \"set\" or \"input\""},
      {R"({"version": 1, "applications": [{"pid": 1, "element": {"reactions": [{"perform": "A", "do": [{"hostEnd": true}]}]}}]})",
       "applications[0].element.reactions[0].do[0]: the host is not the application's to move"},
  };
  for (const Case& c : cases) {
    try {
      platform::sim::parseScene(c.scene);
      ADD_FAILURE() << "loaded: " << c.scene;
    } catch (const platform::sim::SceneError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace sim_timeline_test
