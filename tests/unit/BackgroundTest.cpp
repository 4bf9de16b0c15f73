// The questions about the session and about one window that the background path, the reader and
// the pointer ask: locked, on screen, on another desktop, a process's windows, the front.
#include "main/Background.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "ProgramFixture.h"

namespace tavrin {
namespace background_test {

using platform::ax::Element;
using platform::ax::Value;
using simtest::Change;

TEST(BackgroundLocked, FromTheSessionDictionary) {
  struct Case {
    const char* session;
    bool locked;
  };
  const Case cases[] = {
      {R"({"locked": false, "onConsole": true})", false},
      {"null", true},  // no login session at all
      {R"({})", false},
      {R"({"locked": true})", true},
      {R"({"onConsole": false})", true},
      {R"({"onConsole": true})", false},
      {R"({"locked": false, "onConsole": false})", true},
      {R"({"locked": true, "onConsole": true})", true},
  };
  for (const Case& c : cases) {
    simtest::Installed on(std::string(R"({"version": 1, "session": )") + c.session + "}");
    EXPECT_EQ(Background::locked(), c.locked) << c.session;
  }
}

TEST(BackgroundLocked, FollowsTheScreenLock) {
  simtest::Installed on(R"({"version": 1})");
  EXPECT_FALSE(Background::locked());
  on.sim.desktop().apply(Change::lock());
  EXPECT_TRUE(Background::locked());
  on.sim.desktop().apply(Change::unlock());
  EXPECT_FALSE(Background::locked());
}

// "front" (801) is active with windows on screen (11 at layer 0, 12 a panel at layer 3), a
// minimised one, windows on desktop 2 and a desktop element; "hidden" (802) is hidden; "plain"
// (803) has one window on screen.
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [
    {"pid": 801, "active": true, "windows": [
      {"number": 11, "frame": [0, 0, 100, 100], "tree": {"id": "front"}},
      {"number": 12, "frame": [0, 0, 50, 50], "layer": 3, "tree": {"id": "panel"}},
      {"number": 13, "frame": [0, 0, 100, 100], "minimized": true, "tree": {"id": "min"}},
      {"number": 14, "frame": [0, 0, 100, 100], "desktop": 2, "tree": {"id": "away"}},
      {"number": 15, "frame": [0, 0, 1000, 800], "layer": -2147483623, "tree": {"id": "backdrop"}},
      {"number": 16, "frame": [0, 0, 100, 100], "desktop": 2, "minimized": true, "tree": {"id": "minAway"}},
      {"number": 17, "frame": [0, 0, 100, 100], "desktop": 2, "tree": {"id": "closed"}}]},
    {"pid": 802, "hidden": true, "windows": [
      {"number": 21, "frame": [0, 0, 100, 100], "tree": {"id": "hiddenHere"}},
      {"number": 22, "frame": [0, 0, 100, 100], "desktop": 2, "tree": {"id": "hiddenAway"}}]},
    {"pid": 803, "windows": [{"number": 31, "frame": [0, 0, 100, 100], "tree": {"id": "plain"}}]}
  ]
})";

class BackgroundTest : public simtest::ProgramTest {
 protected:
  BackgroundTest() : ProgramTest(kScene) {}
};

TEST_F(BackgroundTest, OnScreenMeansInTheOnScreenListWithoutDesktopElements) {
  const std::set<uint32_t> onScreen = {11, 12, 31};
  for (uint32_t number : {11u, 12u, 13u, 14u, 15u, 16u, 17u, 21u, 22u, 31u, 99u, 0u}) {
    EXPECT_EQ(Background::onScreen(number), onScreen.contains(number)) << number;
  }
}

TEST_F(BackgroundTest, WindowIDsAreTheOnScreenWindowsAtLayerZero) {
  EXPECT_EQ(Background::windowIDs(801), (std::set<uint32_t>{11}));
  EXPECT_EQ(Background::windowIDs(803), (std::set<uint32_t>{31}));
  EXPECT_EQ(Background::windowIDs(802), (std::set<uint32_t>{}));
  EXPECT_EQ(Background::windowIDs(999), (std::set<uint32_t>{}));
  sim.desktop().apply(Change::showDesktop(2));
  EXPECT_EQ(Background::windowIDs(801), (std::set<uint32_t>{14, 17}));
}

TEST_F(BackgroundTest, OnOtherDesktopFailsAtTheFirstUnmetCondition) {
  const Element closed = el("closed");
  sim.desktop().apply(Change::remove(closed));
  struct Case {
    const char* name;
    pid_t pid;
    Element window;
    uint32_t number;
    bool other;
  };
  const Case cases[] = {
      {"on another desktop", 801, el("away"), 14, true},
      {"on screen", 801, el("front"), 11, false},
      {"minimised here", 801, el("min"), 13, false},
      {"minimised there", 801, el("minAway"), 16, false},
      {"application hidden", 802, el("hiddenAway"), 22, false},
      {"window closed", 801, closed, 14, false},
      {"another process's window", 803, el("away"), 14, false},
      {"no such process", 999, el("away"), 14, false},
      {"no such number", 801, el("away"), 99, false},
      {"number of a window on screen", 801, el("away"), 11, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Background::onOtherDesktop(c.pid, c.window, c.number), c.other) << c.name;
  }
  // The desktop turns: the windows swap places.
  sim.desktop().apply(Change::showDesktop(2));
  EXPECT_FALSE(Background::onOtherDesktop(801, el("away"), 14));
  EXPECT_TRUE(Background::onOtherDesktop(801, el("front"), 11));
}

TEST_F(BackgroundTest, FrontmostAfterPendingNewsArrive) {
  EXPECT_EQ(Background::frontmost(), 801);
  // An activation waiting on the main queue is seen by the same question.
  sim.backend.runtime().mainLoop().perform([&] { sim.desktop().apply(Change::activate(803)); });
  EXPECT_EQ(Background::frontmost(), 803);
  sim.desktop().apply(Change::quit(803));
  EXPECT_EQ(Background::frontmost(), std::nullopt);
}

}  // namespace background_test
}  // namespace tavrin
