// The window number of an accessibility window: the platform's own answer, else the window list
// matched by process and bounds.
#include "main/Shot.h"

#include <gtest/gtest.h>

#include <optional>

#include "ProgramFixture.h"

namespace tavrin {
namespace shot_test {

using platform::ax::Element;
using simtest::Call;

// Window 41 of "notes" (501) lies at [100, 100, 400, 300]; the groups inside it have frames near
// that one, the windows "front" and "back" of "stack" (502) overlap, and "away" lies on another
// desktop.
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [
    {"pid": 501, "bundleId": "com.example.notes", "windows": [
      {"number": 41, "title": "Notes", "frame": [100, 100, 400, 300], "tree": {"id": "win", "children": [
        {"id": "near", "role": "AXGroup", "frame": [101.9, 98.1, 401.9, 298.1]},
        {"id": "xOff", "role": "AXGroup", "frame": [102, 100, 400, 300]},
        {"id": "yOff", "role": "AXGroup", "frame": [100, 98, 400, 300]},
        {"id": "wOff", "role": "AXGroup", "frame": [100, 100, 402, 300]},
        {"id": "hOff", "role": "AXGroup", "frame": [100, 100, 400, 298]},
        {"id": "frameless", "role": "AXGroup"}]}},
      {"title": "Unnumbered", "frame": [600, 600, 50, 50], "tree": {"id": "unnumbered"}},
      {"number": 42, "frame": [0, 0, 80, 60], "desktop": 2, "tree": {"id": "away", "children": [
        {"id": "awayGroup", "role": "AXGroup", "frame": [0, 0, 80, 60]}]}}]},
    {"pid": 502, "bundleId": "com.example.stack", "windows": [
      {"number": 51, "frame": [0, 0, 200, 200], "tree": {"id": "front", "children": [
        {"id": "between", "role": "AXGroup", "frame": [0.5, 0.5, 200, 200]},
        {"id": "stranger", "role": "AXGroup", "frame": [100, 100, 400, 300]}]}},
      {"number": 52, "frame": [1, 1, 200, 200], "tree": {"id": "back"}}]}
  ]
})";

class ShotTest : public simtest::ProgramTest {
 protected:
  ShotTest() : ProgramTest(kScene) {}
};

TEST_F(ShotTest, WindowIDOfEachKindOfElement) {
  struct Case {
    const char* id;
    std::optional<uint32_t> number;
  };
  const Case cases[] = {
      {"win", 41},
      {"away", 42},            // a window on another desktop has its number too
      {"near", 41},            // under 2 points off on every side
      {"xOff", std::nullopt},  // 2 points off is too far
      {"yOff", std::nullopt},
      {"wOff", std::nullopt},
      {"hOff", std::nullopt},
      {"frameless", std::nullopt},
      {"unnumbered", std::nullopt},
      {"awayGroup", 42},           // the list holds windows off screen too
      {"between", 51},             // both windows of its process fit: the frontmost wins
      {"stranger", std::nullopt},  // window 41's bounds, but another process's element
  };
  for (const Case& c : cases) EXPECT_EQ(Shot::windowID(sim.el(c.id)), c.number) << c.id;
}

TEST_F(ShotTest, TheWindowsOwnNumberNeedsNoFrame) {
  const Element win = sim.el("win");
  EXPECT_EQ(Shot::windowID(win), 41u);
  EXPECT_EQ(sim.desktop().calls(win, Call::kWindowNumber), 1);
  EXPECT_EQ(sim.desktop().calls(win, Call::kRead), 0);
}

TEST_F(ShotTest, GoneElementsHaveNoNumber) {
  const Element win = sim.el("win"), near = sim.el("near");
  sim.desktop().apply(simtest::Change::quit(501));
  EXPECT_EQ(Shot::windowID(win), std::nullopt);
  EXPECT_EQ(Shot::windowID(near), std::nullopt);
  EXPECT_EQ(Shot::windowID(sim.ax().systemWideElement()), std::nullopt);
}

}  // namespace shot_test
}  // namespace tavrin
