// The key primitive and the event source of the input operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Actions.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Guard.h"

namespace tavrin {
namespace actions_press_test {

using platform::sim::Delivered;
using platform::sim::Route;
namespace input = platform::input;

// "front" (501) in front with its field focused; "back" (502) behind it, its window 21 focused in
// its own application. `input` is the scene's input set-up.
std::string scene(const std::string& inputSetup = "{}") {
  return R"({"version": 1, "selfPid": 900, "input": )" + inputSetup + R"(, "applications": [
    {"pid": 501, "bundleId": "com.example.front", "active": true, "focus": "field", "windows": [
      {"number": 11, "frame": [0, 0, 300, 200], "focused": true, "tree": {"id": "frontWin", "children": [
        {"id": "field", "role": "AXTextField", "frame": [10, 40, 200, 24], "attributes": {"AXValue": ""}}]}}]},
    {"pid": 502, "bundleId": "com.example.back", "windows": [
      {"number": 21, "title": "Back", "frame": [400, 100, 400, 300], "focused": true, "tree": {"id": "win"}}]}]})";
}

const KeySpec SAVE_AS{1, input::kCommand | input::kShift, "command+shift+s"};

class ActionsPress : public ::testing::Test {
 protected:
  void load(const std::string& inputSetup = "{}") {
    on.emplace(scene(inputSetup));
    on->sim.desktop().startTimeline(nullptr);
  }
  simtest::Sim& sim() { return on->sim; }
  std::vector<Delivered> log(pid_t pid) { return sim().desktop().delivered(pid); }

  std::optional<simtest::Installed> on;
};

TEST_F(ActionsPress, TwoEventsCarryTheModifiersAsFlags) {
  load();
  Actions::press(SAVE_AS);
  const std::vector<Delivered> got = log(501);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].event.type, uint32_t(input::kKeyDown));
  EXPECT_EQ(got[1].event.type, uint32_t(input::kKeyUp));
  EXPECT_EQ(std::round((got[1].t - got[0].t) * 1000), 15);
  for (const Delivered& d : got) {
    EXPECT_EQ(d.route, Route::kHid);
    EXPECT_EQ(d.event.integer(input::kKeyboardKeyCode), 1);
    EXPECT_EQ(d.event.flags, uint64_t(input::kCommand | input::kShift));
    EXPECT_EQ(d.event.integer(input::kSourceUserData), Guard::MARK);
    EXPECT_EQ(d.event.integer(input::kSourceStateId), int64_t(input::SourceState::kHidSystem));
  }
  EXPECT_TRUE(log(502).empty());
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::SENT);
}

TEST_F(ActionsPress, UnderABackgroundContextTheWholePressIsTheBackgroundPath) {
  load();
  ASSERT_TRUE(Background::prepare(Target{"com.example.back"}, sim().el("win"), "bg-keys", true, true));
  int preconditions = 0;
  Actions::state().keyPrecondition = [&] { ++preconditions; };
  Actions::press(SAVE_AS);
  EXPECT_EQ(preconditions, 1) << "run once, by the background press";
  EXPECT_TRUE(log(501).empty()) << "nothing at the HID event tap";
  std::vector<uint32_t> keys;
  for (const Delivered& d : log(502)) {
    EXPECT_EQ(d.route, Route::kProcess);
    if (d.event.type == input::kKeyDown || d.event.type == input::kKeyUp) {
      keys.push_back(uint32_t(d.event.integer(input::kKeyboardKeyCode)));
    }
  }
  // The background path presses the modifiers as keys of their own.
  EXPECT_EQ(keys, (std::vector<uint32_t>{55, 56, 1, 1, 56, 55}));
}

TEST_F(ActionsPress, AFailingPreconditionPostsNothing) {
  load();
  Actions::state().keyPrecondition = [] { throw Fail("field_changed", "입력칸이 바뀌었다"); };
  EXPECT_EQ(simtest::failure([] { Actions::press(SAVE_AS); }).code, "field_changed");
  EXPECT_TRUE(log(501).empty());
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::NOT_SENT);
  EXPECT_EQ(sim().now(), 0);
}

TEST_F(ActionsPress, EventsThatCannotBeMadeAreNotPosted) {
  load(R"({"fail": {"key": [2]}})");
  Actions::press(SAVE_AS);
  EXPECT_TRUE(log(501).empty()) << "a down without its up is never posted";
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::NOT_SENT);
}

TEST_F(ActionsPress, TheSourceIsMadeOnceAndWithoutItEventsHaveNone) {
  load(R"({"fail": {"source": [1]}})");
  Actions::press(SAVE_AS);
  Actions::press(SAVE_AS);
  const std::vector<Delivered> got = log(501);
  ASSERT_EQ(got.size(), 4u);
  // The second maker call would have answered: not asked, the source stays absent.
  for (const Delivered& d : got) EXPECT_EQ(d.event.integer(input::kSourceStateId), 0);
  EXPECT_EQ(Actions::source(), nullptr);
}

}  // namespace actions_press_test
}  // namespace tavrin
