// A chosen menu item tells the application's observers: by the user's release on it and by a call
// of its action alike, and only when the press was accepted.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SimFixture.h"
#include "platform/sim/Scene.h"

namespace {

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
            {"id": "copy", "role": "AXMenuItem", "title": "Copy", "frame": [100, 100, 100, 25], "actions": {"AXPress": 0}},
            {"id": "paste", "role": "AXMenuItem", "title": "Paste", "frame": [100, 125, 100, 25],
             "actions": {"AXPress": -25206}}]}]}}]}
  ]
})";

using Told = std::vector<std::pair<ax::Element, std::string>>;

TEST(SimMenuNotice, AChosenItemTellsAXMenuItemSelectedByClickOrByCall) {
  Sim sim(kScene);
  Told told;
  auto made = sim.ax().createObserver(501, [&](const ax::Element& e, std::string_view n) { told.emplace_back(e, std::string(n)); });
  ASSERT_EQ(made.error, ax::Error::kSuccess);
  ASSERT_EQ(made.value->addNotification(sim.ax().applicationElement(501), "AXMenuItemSelected"), ax::Error::kSuccess);
  made.value->addSource(sim.runtime().mainLoop());

  const platform::sim::Scene scene = platform::sim::parseScene(kScene);
  auto click = [&](double x, double y) {
    sim.desktop().apply(platform::sim::parseChange(platform::Json{{"click", {{"at", {x, y}}}}}, scene));
    sim.sleep(0.01);
  };
  click(150, 112);                                             // the user's click on Copy
  click(50, 20);                                               // a button is no menu item
  EXPECT_EQ(sim.ax().performAction(sim.el("copy"), "AXPress"), ax::Error::kSuccess);
  EXPECT_NE(sim.ax().performAction(sim.el("paste"), "AXPress"), ax::Error::kSuccess);
  click(150, 137);                                             // refused: nothing chosen
  sim.runtime().mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = false});
  EXPECT_EQ(told, (Told{{sim.el("copy"), "AXMenuItemSelected"}, {sim.el("copy"), "AXMenuItemSelected"}}));
}

}  // namespace
