// The cover test of a screen-path click.
#include <gtest/gtest.h>

#include <limits>

#include "ProgramFixture.h"
#include "main/Actions.h"

namespace tavrin {
namespace actions_covered_test {

namespace ax = platform::ax;

// The target (501) at [0, 0, 400, 300]; Mail (502, in front) over its right part; the host (800,
// this program's parent) with an overlay over its lower left corner; a hung application (503) over
// its lower right corner.
const char* const SCENE = R"({"version": 1, "selfPid": 900, "parentPid": 800, "applications": [
  {"pid": 502, "bundleId": "com.example.mail", "active": true, "windows": [
    {"number": 21, "frame": [300, 0, 300, 200], "tree": {"id": "mail"}}]},
  {"pid": 501, "bundleId": "com.example.notes", "windows": [
    {"number": 11, "frame": [0, 0, 400, 300], "tree": {"id": "notes", "children": [
      {"id": "button", "role": "AXButton", "frame": [20, 20, 80, 24]}]}}]},
  {"pid": 800, "bundleId": "com.example.host", "windows": [
    {"number": 81, "frame": [0, 200, 100, 100], "layer": 25, "tree": {"id": "overlay"}}]},
  {"pid": 503, "bundleId": "com.example.stuck", "hung": true, "windows": [
    {"number": 31, "frame": [350, 250, 100, 100], "layer": 3, "tree": {"id": "stuck"}}]}]})";

TEST(ActionsCovered, OnlyAnotherApplicationThanTheTargetAndTheHostCovers) {
  simtest::Installed on(SCENE);
  struct Case {
    const char* name;
    ax::Point point;
    pid_t pid;
    bool covered;
  };
  const Case cases[] = {
      {"the target's own button", {50, 30}, 501, false},
      {"the target's window", {200, 250}, 501, false},
      {"another application's window in front", {350, 100}, 501, true},
      {"that application's own point", {350, 100}, 502, false},
      {"the host's overlay", {50, 250}, 501, false},
      {"the host's overlay, for another target", {50, 250}, 502, false},
      {"nothing at all", {1000, 800}, 501, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Actions::covered(c.point, c.pid), c.covered) << c.name;
  // The hit test waits for the application under the point and gives up: nothing readable lies there.
  EXPECT_FALSE(Actions::covered({380, 280}, 501));
  EXPECT_GT(on.sim.now(), 0) << "the hung application was asked";
}

TEST(ActionsCovered, AFrameThatIsNotFiniteGivesNoPoint) {
  simtest::Installed on(SCENE);
  const double inf = std::numeric_limits<double>::infinity();
  on.sim.desktop().apply(simtest::Change::set(on.sim.el("button"), "AXPosition", ax::Value(ax::Point{inf, 20})));
  EXPECT_EQ(Actions::center(on.sim.el("button")), std::nullopt);
  on.sim.desktop().apply(simtest::Change::set(on.sim.el("button"), "AXPosition", ax::Value(ax::Point{20, 20})));
  on.sim.desktop().apply(simtest::Change::set(on.sim.el("button"), "AXSize", ax::Value(ax::Size{inf, 24})));
  EXPECT_EQ(Actions::center(on.sim.el("button")), std::nullopt);
}

}  // namespace actions_covered_test
}  // namespace tavrin
