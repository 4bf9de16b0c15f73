// The user's mouse on the simulated desktop: a chosen menu item tells the application's observers
// (by the user's release on it, after the item's blink, and by a call of its action at once, only
// when the press was accepted), and the system counts clicks by its interval and distance when the
// scene asks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SimFixture.h"
#include "platform/sim/Scene.h"

namespace sim_mouse_test {

using namespace simtest;

constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [
    {"pid": 501, "bundleId": "com.example.editor", "name": "Editor", "active": true,
     "windows": [
       {"number": 11, "title": "Doc", "frame": [0, 0, 400, 300], "focused": true, "main": true,
        "tree": {"id": "win", "children": [
          {"id": "ok", "role": "AXButton", "title": "OK", "frame": [10, 10, 80, 20], "actions": {"AXPress": 0}},
          {"role": "AXMenu", "frame": [100, 100, 100, 50], "children": [
            {"id": "copy", "role": "AXMenuItem", "title": "Copy", "frame": [100, 100, 100, 25], "actions": {"AXPress": 0},
             "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "copy", "attribute": "AXMenuItemMarkChar", "value": "✓"}}]}]},
            {"id": "paste", "role": "AXMenuItem", "title": "Paste", "frame": [100, 125, 100, 25],
             "actions": {"AXPress": -25206}}]}]}}]}
  ]
})";

using Told = std::vector<std::pair<ax::Element, std::string>>;

TEST(SimMenuNotice, AChosenItemTellsAXMenuItemSelectedByClickOrByCall) {
  Sim sim(kScene);
  Told told;
  auto made = sim.ax().createObserver(
      501, [&](const ax::Element& e, std::string_view n) { told.emplace_back(e, std::string(n)); });
  ASSERT_EQ(made.error, ax::Error::kSuccess);
  ASSERT_EQ(made.value->addNotification(sim.ax().applicationElement(501), "AXMenuItemSelected"),
            ax::Error::kSuccess);
  made.value->addSource(sim.runtime().mainLoop());

  const platform::sim::Scene scene = platform::sim::parseScene(kScene);
  auto click = [&](double x, double y) {
    sim.desktop().apply(platform::sim::parseChange(platform::Json{{"click", {{"at", {x, y}}}}}, scene));
  };
  auto drain = [&] { sim.runtime().mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = false}); };
  auto mark = [&] {
    auto v = sim.ax().copyAttribute(sim.el("copy"), "AXMenuItemMarkChar");
    const std::string* text = v.ok() ? v.value.get<std::string>() : nullptr;
    return text ? *text : std::string();
  };
  const Told copied{{sim.el("copy"), "AXMenuItemSelected"}};

  click(150, 112);  // the user's click on Copy: the item blinks before it is chosen
  sim.sleep(0.01);
  drain();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(mark(), "");
  sim.sleep(0.1);
  drain();
  EXPECT_EQ(told, copied);
  EXPECT_EQ(mark(), "✓");

  told.clear();
  click(50, 20);  // a button is no menu item
  click(150, 137);  // refused: nothing chosen
  sim.sleep(0.2);
  drain();
  EXPECT_TRUE(told.empty());

  // A call chooses at once.
  EXPECT_EQ(sim.ax().performAction(sim.el("copy"), "AXPress"), ax::Error::kSuccess);
  EXPECT_NE(sim.ax().performAction(sim.el("paste"), "AXPress"), ax::Error::kSuccess);
  drain();
  EXPECT_EQ(told, copied);
}

// Click states of the user's presses and releases as the application received them.
TEST(SimClickCounting, ByTheIntervalAndTheDistanceFromThePreviousPressOfTheSameButton) {
  const std::string scene = R"({"version": 1, "input": {"doubleClick": {"interval": 0.5, "distance": 4}},
    "applications": [{"pid": 501, "bundleId": "com.example.editor", "active": true,
      "windows": [{"number": 11, "frame": [0, 0, 400, 300], "focused": true}]}]})";
  Sim sim(scene);
  const platform::sim::Scene parsed = platform::sim::parseScene(scene);
  // Each item at 0.1 s steps unless it waits longer first.
  const std::pair<double, const char*> items[] = {
      {0, R"({"click": {"at": [100, 100]}})"},                       // 1
      {0.5, R"({"click": {"at": [100, 100]}})"},                     // 2: 0.5 s later
      {0.1, R"({"click": {"at": [104, 100]}})"},                     // 3: 4 points away
      {0.6, R"({"click": {"at": [104, 100]}})"},                     // 1: too late
      {0.1, R"({"click": {"at": [108, 101]}})"},                     // 1: too far
      {0.1, R"({"click": {"at": [108, 101], "button": "right"}})"},  // 1: another button
      {0.1, R"({"click": {"at": [108, 101], "count": 2}})"},         // 1, 2
      {0.1, R"({"click": {"at": [108, 101], "only": "down"}})"},     // 3
      {0.1, R"({"click": {"at": [108, 101], "only": "up"}})"},       // its press's 3
  };
  for (const auto& [wait, change] : items) {
    sim.sleep(wait == 0 ? 0.1 : wait);
    sim.desktop().apply(platform::sim::parseChange(platform::Json::parse(change), parsed));
  }
  sim.sleep(0.1);
  std::vector<std::pair<uint32_t, int64_t>> states;
  for (const platform::sim::Delivered& d : sim.desktop().delivered(501)) {
    if (d.event.type == 1 || d.event.type == 2 || d.event.type == 3 || d.event.type == 4)
      states.emplace_back(d.event.type, d.event.integer(platform::input::kMouseClickState));
  }
  const std::vector<std::pair<uint32_t, int64_t>> expected = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3},
                                                              {1, 1}, {2, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1},
                                                              {1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}};
  EXPECT_EQ(states, expected);
}

TEST(SimClickCounting, WithoutTheKeyEachClickItemGivesItsOwnStates) {
  const std::string scene = R"({"version": 1,
    "applications": [{"pid": 501, "bundleId": "com.example.editor", "active": true,
      "windows": [{"number": 11, "frame": [0, 0, 400, 300], "focused": true}]}]})";
  Sim sim(scene);
  const platform::sim::Scene parsed = platform::sim::parseScene(scene);
  for (const char* change : {R"({"click": {"at": [100, 100]}})", R"({"click": {"at": [100, 100]}})"}) {
    sim.desktop().apply(platform::sim::parseChange(platform::Json::parse(change), parsed));
    sim.sleep(0.1);
  }
  std::vector<int64_t> states;
  for (const platform::sim::Delivered& d : sim.desktop().delivered(501)) {
    if (d.event.type == 1) states.push_back(d.event.integer(platform::input::kMouseClickState));
  }
  EXPECT_EQ(states, (std::vector<int64_t>{1, 1}));
}

}  // namespace sim_mouse_test
