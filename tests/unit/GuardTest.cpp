// The foreground guard through its own tap thread: the scripted user's input reaches the tap on
// "tavrin-guard", the program's posts go through the same router with the mark, and check() ends
// the step at the user's first own input, never at the program's.
#include "main/Guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ProgramFixture.h"
#include "main/ControlPolicy.h"

namespace guard_test {

using namespace simtest;
using platform::Json;
namespace input = platform::input;
namespace Guard = tavrin::Guard;

// One application in front; the pointer starts in the middle of the display, at (960, 540).
std::string scene(const std::string& timeline, const std::string& taps = "") {
  return R"({"version": 1, )" + (taps.empty() ? "" : R"("input": {"taps": )" + taps + "}, ") +
         R"("applications": [{"pid": 501, "name": "Front", "active": true,
       "windows": [{"number": 11, "frame": [0, 0, 1920, 1080], "focused": true}]}],
    "timeline": [)" + timeline + "]}";
}

// What check() says once the timeline has run to `until`: the "what" of "aborted", or "" when the
// step goes on.
std::string seen(Sim& sim, double until) {
  sim.sleep(until - sim.now());
  try {
    Guard::check();
  } catch (const tavrin::Fail& f) {
    EXPECT_EQ(f.code, "aborted");
    EXPECT_EQ(f.message, "사용자가 마우스 · 키보드를 써서 이 걸음을 멈췄다");
    return f.extra.value("what", "?");
  }
  return "";
}

struct Case {
  const char* name;
  std::string timeline;
  double grace;
  std::string what;
};

void run(const Case& c, const std::string& taps = "") {
  Installed on(scene(c.timeline, taps));
  Guard::start(c.grace);
  EXPECT_EQ(seen(on.sim, 2.0), c.what) << c.name;
}

TEST(GuardTest, TheUsersFirstOwnInputEndsTheStep) {
  const Case cases[] = {
      {"nothing happens", "", 0, ""},
      {"a key", R"({"at": 0.5, "key": {"code": 0, "text": "a"}})", 0, "keys"},
      {"a modifier alone", R"({"at": 0.5, "key": {"code": 56}})", 0, "keys"},
      {"a key held down only", R"({"at": 0.5, "key": {"code": 0, "only": "down"}})", 0, "keys"},
      {"the wheel", R"({"at": 0.5, "scroll": {"at": [960, 540], "vertical": 1}})", 0, "mouse"},
      {"a click where the pointer is", R"({"at": 0.5, "click": {"at": [960, 540]}})", 0, "mouse"},
      {"a right click", R"({"at": 0.5, "click": {"at": [960, 540], "button": "right"}})", 0, "mouse"},
      {"the first input wins", R"({"at": 0.5, "click": {"at": [960, 540]}}, {"at": 0.6, "key": {"code": 0}})", 0,
       "mouse"},
      {"jitter of 3 points in all", R"({"at": 0.2, "move": [961, 540]}, {"at": 0.3, "move": [961, 541]},
        {"at": 0.4, "move": [960, 541]})", 0, ""},
      {"the move that brings it to 4 points", R"({"at": 0.2, "move": [961, 540]}, {"at": 0.3, "move": [961, 541]},
        {"at": 0.4, "move": [960, 541]}, {"at": 0.5, "move": [960, 542]})", 0, "mouse"},
      {"one long move", R"({"at": 0.5, "move": [1000, 540]})", 0, "mouse"},
      {"a key inside the grace period", R"({"at": 0.5, "key": {"code": 0}})", 1.0, ""},
      {"a key after the grace period", R"({"at": 1.5, "key": {"code": 0}})", 1.0, "keys"},
      // Moves inside the grace period add no drift: 3 points then, 1 point after, is 1 point.
      {"drift from the grace period does not count", R"({"at": 0.5, "move": [963, 540]},
        {"at": 1.5, "move": [964, 540]})", 1.0, ""},
  };
  for (const Case& c : cases) run(c);
}

// Moves, buttons, drags, the wheel, keys and modifier changes, by the system's type numbers.
constexpr uint64_t kGuarded = (1ull << 5) | (1ull << 1) | (1ull << 2) | (1ull << 3) | (1ull << 4) | (1ull << 25) |
                              (1ull << 26) | (1ull << 6) | (1ull << 7) | (1ull << 27) | (1ull << 22) | (1ull << 10) |
                              (1ull << 11) | (1ull << 12);

TEST(GuardTest, TheTapIsAnActiveOneAtTheHeadOverTheGuardedTypesOnOnlyWhileArmed) {
  using platform::input::TapMode;
  using platform::sim::TapFacts;
  for (const auto& [taps, mode] : {std::pair{std::string(), TapMode::kActive},
                                   std::pair{std::string(R"({"active": false})"), TapMode::kListenOnly}}) {
    Installed on(scene("", taps));
    Guard::start(0);
    EXPECT_EQ(on.sim.desktop().tapFacts(), (std::vector<TapFacts>{{mode, kGuarded, true}})) << taps;
    Guard::stop();
    EXPECT_EQ(on.sim.desktop().tapFacts(), (std::vector<TapFacts>{{mode, kGuarded, false}})) << taps;
  }
}

TEST(GuardTest, ATapRefusedAsActiveListensOnly) {
  run({"a key", R"({"at": 0.5, "key": {"code": 0}})", 0, "keys"}, R"({"active": false})");
  run({"jitter", R"({"at": 0.5, "move": [962, 540]})", 0, ""}, R"({"active": false})");
}

TEST(GuardTest, WithoutAnyTapTheSystemsIdleTimeTells) {
  const std::string none = R"({"active": false, "listenOnly": false})";
  run({"a key", R"({"at": 0.5, "key": {"code": 0}})", 0, "input"}, none);
  run({"nothing", "", 0, ""}, none);
  run({"a key inside the grace period", R"({"at": 0.5, "key": {"code": 0}})", 1.0, ""}, none);
  run({"a key after the grace period", R"({"at": 1.5, "key": {"code": 0}})", 1.0, "input"}, none);
}

TEST(GuardTest, WithoutAnyTapInputBeforeArmingOrRightAfterTheOwnPostDoesNotCount) {
  Installed on(scene(R"({"at": 0.2, "key": {"code": 0}})", R"({"active": false, "listenOnly": false})"));
  Sim& sim = on.sim;
  sim.sleep(0.5);
  Guard::start(0);
  EXPECT_EQ(seen(sim, 1.0), "") << "input before arming";
  // The program's own post moves the system's idle time, and is not the user's.
  Guard::post(sim.events().keyEvent(nullptr, 0, true));
  EXPECT_EQ(seen(sim, 1.5), "");
  EXPECT_FALSE(Guard::state().tapped);
}

TEST(GuardTest, TapsRefusedOnceAreNeverAskedForAgain) {
  Installed on(scene(R"({"at": 0.5, "key": {"code": 0}})", R"({"active": false, "listenOnly": false})"));
  Guard::start(0);
  const platform::Thread* thread = Guard::state().thread.get();
  ASSERT_NE(thread, nullptr);
  Guard::stop();
  Guard::start(0);
  EXPECT_EQ(Guard::state().thread.get(), thread) << "one guard thread for the process";
  EXPECT_FALSE(Guard::state().tap);
  EXPECT_FALSE(Guard::state().tapped);
  EXPECT_EQ(seen(on.sim, 1.0), "input");
}

TEST(GuardTest, ATapTheSystemTurnedOffComesBackWhileArmed) {
  Installed on(scene(R"({"at": 0.3, "disableTaps": "timeout"}, {"at": 0.5, "key": {"code": 0}})"));
  Guard::start(0);
  EXPECT_EQ(seen(on.sim, 1.0), "keys");
  ASSERT_TRUE(Guard::state().tap);
  EXPECT_TRUE(Guard::state().tap->enabled());
}

TEST(GuardTest, DisarmedTheGuardSeesNothingAndItsTapIsOff) {
  Installed on(scene(R"({"at": 0.5, "key": {"code": 0}}, {"at": 1.5, "key": {"code": 1}})"));
  Sim& sim = on.sim;
  Guard::start(0);
  Guard::stop();
  EXPECT_FALSE(Guard::state().tap->enabled());
  EXPECT_EQ(seen(sim, 1.0), "") << "outside a step only the lease is checked";
  // Arming again forgets what came before and sees what comes next.
  Guard::start(0);
  EXPECT_EQ(seen(sim, 1.2), "");
  EXPECT_EQ(seen(sim, 2.0), "keys");
}

TEST(GuardTest, TheProgramsOwnPostsNeverEndTheStep) {
  Installed on(scene(""));
  Sim& sim = on.sim;
  Guard::start(0);
  platform::input::Events& events = sim.events();
  Guard::post(events.mouseEvent(nullptr, input::kMouseMoved, {100, 100}, 0));
  Guard::post(events.mouseEvent(nullptr, input::kLeftMouseDown, {100, 100}, 0));
  Guard::post(events.mouseEvent(nullptr, input::kLeftMouseUp, {100, 100}, 0));
  Guard::post(events.keyEvent(nullptr, 0, true));
  Guard::post(events.keyEvent(nullptr, 0, false));
  Guard::post(events.scrollEvent(nullptr, input::ScrollUnit::kLine, 1, 3, 0, 0));
  EXPECT_EQ(seen(sim, 1.0), "");
  // They went out at the HID event tap, marked, and reached the application.
  const auto delivered = sim.desktop().delivered(501);
  ASSERT_EQ(delivered.size(), 6u);
  for (const auto& d : delivered) {
    EXPECT_EQ(d.route, platform::sim::Route::kHid);
    EXPECT_EQ(d.event.integer(input::kSourceUserData), Guard::MARK);
  }
}

TEST(GuardTest, PressesKeyDownsAndWheelsAreDeliveredReleasesAndMovesAreNot) {
  Installed on(scene(""));
  platform::input::Events& events = on.sim.events();
  struct Post {
    const char* name;
    std::optional<input::Event> event;
    std::string_view delivery;
  } posts[] = {
      {"move", events.mouseEvent(nullptr, input::kMouseMoved, {10, 10}, 0), tavrin::ControlPolicy::NOT_SENT},
      {"left up", events.mouseEvent(nullptr, input::kLeftMouseUp, {10, 10}, 0), tavrin::ControlPolicy::NOT_SENT},
      {"right up", events.mouseEvent(nullptr, input::kRightMouseUp, {10, 10}, 0), tavrin::ControlPolicy::NOT_SENT},
      {"drag", events.mouseEvent(nullptr, input::kLeftMouseDragged, {10, 10}, 0), tavrin::ControlPolicy::NOT_SENT},
      {"key up", events.keyEvent(nullptr, 0, false), tavrin::ControlPolicy::NOT_SENT},
      {"other down", events.mouseEvent(nullptr, input::kOtherMouseDown, {10, 10}, 2), tavrin::ControlPolicy::NOT_SENT},
      {"left down", events.mouseEvent(nullptr, input::kLeftMouseDown, {10, 10}, 0), tavrin::ControlPolicy::SENT},
      {"right down", events.mouseEvent(nullptr, input::kRightMouseDown, {10, 10}, 1), tavrin::ControlPolicy::SENT},
      {"key down", events.keyEvent(nullptr, 0, true), tavrin::ControlPolicy::SENT},
      {"wheel", events.scrollEvent(nullptr, input::ScrollUnit::kLine, 1, 1, 0, 0), tavrin::ControlPolicy::SENT},
  };
  for (const Post& p : posts) {
    tavrin::ControlPolicy::state().delivery = tavrin::ControlPolicy::NOT_SENT;
    const double before = on.sim.backend.runtime().uptime();
    on.sim.sleep(0.1);
    Guard::post(p.event);
    EXPECT_EQ(tavrin::ControlPolicy::state().delivery, p.delivery) << p.name;
    EXPECT_GT(Guard::state().lastPost.value_or(0), before) << p.name;
  }
  // An event that could not be made is not posted and leaves the last post where it was.
  const std::optional<double> last = Guard::state().lastPost;
  on.sim.sleep(0.1);
  Guard::post(std::nullopt);
  EXPECT_EQ(Guard::state().lastPost, last);
}

}  // namespace guard_test
