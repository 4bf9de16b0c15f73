// The simulated desktop's page actions on a scroll area, a page each way within the content, and
// the drop: a left button that comes up on another element than it went down on.
#include <gtest/gtest.h>

#include <string>

#include "SimFixture.h"

namespace sim_pages_drop_test {

using namespace simtest;

TEST(SimPages, APageIsTheAreasHeightOrWidthWithinTheContent) {
  // 200 x 100 over content of 500 x 400: it scrolls 300 across and 300 down.
  struct Case {
    const char* action;
    ax::Point from, to;
  } cases[] = {
      {"AXScrollDownByPage", {0, 0}, {0, 100}},  {"AXScrollDownByPage", {0, 250}, {0, 300}},
      {"AXScrollUpByPage", {0, 150}, {0, 50}},   {"AXScrollUpByPage", {0, 50}, {0, 0}},
      {"AXScrollRightByPage", {0, 0}, {200, 0}}, {"AXScrollRightByPage", {200, 30}, {300, 30}},
      {"AXScrollLeftByPage", {250, 0}, {50, 0}}, {"AXScrollLeftByPage", {150, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    Sim sim(R"({"version": 1, "applications": [{"pid": 7, "windows": [{"number": 1, "frame": [0, 0, 600, 600],
      "tree": {"children": [{"id": "area", "role": "AXScrollArea", "frame": [10, 10, 200, 100], "scroll": [)" +
            std::to_string(c.from.x) + ", " + std::to_string(c.from.y) + R"(],
        "actions": {"AXScrollUpByPage": 0, "AXScrollDownByPage": 0, "AXScrollLeftByPage": 0, "AXScrollRightByPage": 0},
        "children": [{"role": "AXGroup", "frame": [10, 10, 500, 400]}]}]}}]}]})");
    ASSERT_EQ(sim.ax().performAction(sim.el("area"), c.action), ax::Error::kSuccess);
    EXPECT_EQ(sim.ax().copyAttribute(sim.el("area"), "scroll").value, ax::Value(c.to)) << c.action;
  }
}

TEST(SimDrop, ADropOnAnotherElementRunsItsReactionAndAClickDoesNot) {
  Sim sim(R"({"version": 1, "applications": [{"pid": 7, "active": true, "windows": [{"number": 1,
    "frame": [0, 0, 600, 600], "tree": {"children": [
      {"id": "doc", "role": "AXButton", "frame": [10, 50, 100, 20]},
      {"id": "bin", "role": "AXButton", "frame": [300, 50, 100, 100],
       "reactions": [{"input": "drop", "do": [{"remove": "doc"}]}]},
      {"id": "note", "role": "AXStaticText", "frame": [10, 300, 100, 20], "attributes": {"AXValue": "x"},
       "reactions": [{"input": "drop", "do": [{"set": {"element": "note", "attribute": "AXValue", "value": "dropped"}}]}]}]}}]}],
    "timeline": [
      {"at": 0.1, "click": {"at": [350, 100]}},
      {"at": 0.2, "click": {"at": [50, 310]}},
      {"at": 0.3, "drag": {"from": [60, 60], "to": [350, 100]}}]})");
  sim.desktop().startTimeline(nullptr);
  sim.sleep(0.25);
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("doc"), "AXRole").error, ax::Error::kSuccess)
      << "clicks drop nothing";
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("note"), "AXValue").value, ax::Value(std::string("x")));
  sim.sleep(0.5);
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("doc"), "AXRole").error, ax::Error::kInvalidUIElement);
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("note"), "AXValue").value, ax::Value(std::string("x")))
      << "only where it is dropped";
}

}  // namespace sim_pages_drop_test
