// Opening a foreground step under the virtual clock: the order of its checks, the wait for the
// user's input to rest (the program's own post not counting), what the step records and arms,
// and what a successful reply says of it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ForegroundFixture.h"
#include "main/Activity.h"
#include "main/ControlPolicy.h"
#include "main/Guard.h"
#include "main/Restore.h"
#include "main/Screen.h"

namespace screen_step_test {

using namespace simtest;
using platform::Json;
namespace Screen = tavrin::Screen;
namespace ControlPolicy = tavrin::ControlPolicy;

// Keys the user presses every 0.1 s from `from` to `to` seconds.
std::string typing(double from, double to) {
  std::string items;
  for (double t = from; t <= to + 1e-9; t += 0.1) {
    items += std::string(items.empty() ? "" : ", ") + R"({"at": )" + std::to_string(t) + R"(, "key": {"code": 0}})";
  }
  return items;
}

bool nothingStarted() {
  return !Screen::state().entered && !tavrin::Restore::state().snap && !tavrin::Guard::state().active;
}

TEST(ScreenStepTest, TheDeliveryStateAndTheReasonAreCheckedBeforeTheGrant) {
  Installed on(Foreground{}.scene());
  // Something may have gone out already: no second route, grant or not.
  ControlPolicy::state().delivery = ControlPolicy::MAYBE_SENT;
  Screen::begin(Json::object());
  EXPECT_EQ(failure([] { Screen::enter("front", ""); }).code, "result_pending");
  ControlPolicy::state().delivery = ControlPolicy::NOT_SENT;
  // A mouse step with nothing to show that the background path cannot work.
  Screen::begin({{"screen", {{"idle", 0}}}});
  const tavrin::Fail unchecked = failure([] { Screen::enter("mouse", "mouse"); });
  EXPECT_EQ(unchecked.code, "background_unchecked");
  EXPECT_TRUE(nothingStarted());
}

TEST(ScreenStepTest, WithoutAGrantTheStepIsRefusedWithWhatTheHostNeedsToResendIt) {
  Installed on(Foreground{}.scene());
  struct Case {
    std::string need, resume;
    std::optional<std::string> recorded;
    std::string reason;
  } cases[] = {
      {"front", "", std::nullopt, "explicit_window_presentation"},
      {"paste", "paste", std::nullopt, "shared_clipboard"},
      {"mouse", "mouse", "target_on_other_desktop", "target_on_other_desktop"},
  };
  for (const Case& c : cases) {
    Screen::begin({{"screen", true}});
    ControlPolicy::state().reason = c.recorded;
    const tavrin::Fail f = failure([&] { Screen::enter(c.need, c.resume); });
    EXPECT_EQ(f.code, "needs_screen");
    EXPECT_EQ(f.message, "이 걸음은 화면을 써야 한다(" + c.need + ") — 안내 후 입력이 쉬면 이어간다");
    EXPECT_EQ(f.extra, (Json{{"need", c.need}, {"resume", c.resume}, {"backgroundReason", c.reason},
                             {"delivery", "not_sent"}}));
    EXPECT_TRUE(nothingStarted());
  }
}

TEST(ScreenStepTest, AUserWhoDoesNotRestWithinTheWaitMakesTheStepBusy) {
  Installed on(Foreground{.timeline = typing(0, 3)}.scene());
  on.sim.sleep(0.05);
  Screen::begin({{"screen", {{"idle", 1000}, {"wait", 500}}}});
  const tavrin::Fail f = failure([] { Screen::enter("front", ""); });
  EXPECT_EQ(f.code, "busy");
  EXPECT_EQ(f.message, "사용자가 마우스 · 키보드를 쓰는 중이라 시작하지 않았다");
  EXPECT_EQ(f.extra, Json::object());
  EXPECT_NEAR(on.sim.now(), 0.55, 1e-9);
  EXPECT_TRUE(nothingStarted());
}

TEST(ScreenStepTest, TheStepStartsOnceTheUserHasRestedForTheIdleTime) {
  Installed on(Foreground{.timeline = typing(0, 0.3)}.scene());
  on.sim.sleep(0.05);
  Screen::begin({{"screen", {{"idle", 500}, {"wait", 2000}, {"grace", 250}}}});
  Screen::enter("front", "");
  // The last key came at 0.3 s; the wait looks every 50 ms.
  EXPECT_GE(on.sim.now(), 0.8 - 1e-9);
  EXPECT_LT(on.sim.now(), 0.85);
  EXPECT_TRUE(Screen::state().entered);
  ASSERT_TRUE(tavrin::Restore::state().snap);
  EXPECT_EQ(tavrin::Restore::state().snap->pid, 501);
  EXPECT_TRUE(tavrin::Guard::state().active);
  EXPECT_NEAR(tavrin::Guard::state().graceUntil - *tavrin::Guard::state().started, 0.25, 1e-9);
}

TEST(ScreenStepTest, NoIdleTimeStartsAtOnceAndNoWaitTestsOnce) {
  {
    Installed on(Foreground{.timeline = typing(0, 3)}.scene());
    on.sim.sleep(0.15);
    Screen::begin({{"screen", {{"idle", 0}, {"wait", 0}}}});
    Screen::enter("front", "");
    EXPECT_TRUE(Screen::state().entered);
    EXPECT_NEAR(on.sim.now(), 0.15, 1e-9);
  }
  {
    Installed on(Foreground{.timeline = typing(0, 3)}.scene());
    on.sim.sleep(0.15);
    Screen::begin({{"screen", {{"idle", 2000}, {"wait", 0}}}});
    EXPECT_EQ(failure([] { Screen::enter("front", ""); }).code, "busy");
    EXPECT_NEAR(on.sim.now(), 0.15, 1e-9) << "one test, no sleep";
  }
}

TEST(ScreenStepTest, InputThatWasTheProgramsOwnLastPostDoesNotCount) {
  struct Case {
    const char* name;
    std::string timeline;
    std::optional<double> postAt;
    double checkAt;
    bool rested;
  } cases[] = {
      {"no post yet, input half a second ago", typing(0.5, 0.5), std::nullopt, 1.0, false},
      {"only the own post since", typing(0.5, 0.5), 1.0, 1.0, true},
      {"the own post a moment ago", typing(0.5, 0.5), 1.0, 1.04, true},
      {"the user right after the own post", typing(0.5, 0.5) + R"(, {"at": 1.03, "key": {"code": 1}})", 1.0, 1.1,
       true},
      {"the user after the own post", typing(0.5, 0.5) + R"(, {"at": 1.08, "key": {"code": 1}})", 1.0, 1.1, false},
      {"input long enough ago", typing(0.5, 0.5), std::nullopt, 2.6, true},
  };
  for (const Case& c : cases) {
    Installed on(Foreground{.timeline = c.timeline}.scene());
    if (c.postAt) {
      on.sim.sleep(*c.postAt);
      tavrin::Guard::post(on.sim.events().keyEvent(nullptr, 0, false));
    }
    on.sim.sleep(c.checkAt - on.sim.now());
    EXPECT_EQ(Screen::rested(2.0), c.rested) << c.name;
  }
}

TEST(ScreenStepTest, ASecondStepOfTheRequestRunsInsideTheFirst) {
  Installed on(Foreground{.timeline = typing(0.5, 3)}.scene());
  Screen::begin({{"screen", {{"idle", 100}}}});
  Screen::enter("front", "");
  const double entered = on.sim.now();
  on.sim.sleep(1.0);
  tavrin::Restore::state().snap.reset();
  // A mouse step would need a reason, and the user is busy: neither is asked again.
  Screen::enter("mouse", "mouse");
  EXPECT_NEAR(on.sim.now(), entered + 1.0, 1e-9);
  EXPECT_FALSE(tavrin::Restore::state().snap) << "captured once";
}

// Inside the step the guard decides: the user's key on the target ends it as "aborted", not as
// the activity guard's "user_activity".
TEST(ScreenStepTest, InsideAStepTheActivityGuardHandsOverToTheForegroundGuard) {
  Installed on(Foreground{.timeline = R"({"at": 0.5, "key": {"code": 0}})"}.scene());
  tavrin::Activity::start();
  Screen::begin({{"screen", {{"idle", 0}}}});
  Screen::enter("front", "");
  tavrin::Activity::check(501, 11, false);
  on.sim.sleep(1.0);
  const tavrin::Fail f = failure([] { tavrin::Activity::check(501, 11, false); });
  EXPECT_EQ(f.code, "aborted");
  EXPECT_EQ(f.extra, (Json{{"what", "keys"}}));
}

TEST(ScreenStepTest, EndDisarmsTheGuardAndKeepsWhatToRestore) {
  Installed on(Foreground{}.scene());
  Screen::begin({{"screen", {{"idle", 0}}}});
  Screen::enter("front", "");
  Screen::aim(on.sim.el("notes.draft"));
  Screen::end();
  EXPECT_FALSE(tavrin::Guard::state().active);
  ASSERT_TRUE(tavrin::Guard::state().tap);
  EXPECT_FALSE(tavrin::Guard::state().tap->enabled());
  EXPECT_FALSE(Screen::state().window);
  EXPECT_TRUE(tavrin::Restore::state().snap);
  Screen::end();  // twice is harmless
  EXPECT_FALSE(Screen::state().entered);
}

TEST(ScreenStepTest, TheReplyNamesTheStepAndTheRoundedFrameOfItsLiveWindow) {
  Installed on(Foreground{}.scene());
  Sim& sim = on.sim;
  Json untouched = Json::object();
  Screen::annotate(untouched);
  EXPECT_EQ(untouched, Json::object()) << "no step, nothing said";

  Screen::begin({{"screen", {{"idle", 0}}}});
  Screen::enter("front", "");
  Json bare = Json::object();
  Screen::annotate(bare);
  EXPECT_EQ(bare, (Json{{"screen", true}})) << "no window aimed at";

  Screen::aim(sim.el("notes.draft"));
  Screen::aim(sim.ax().applicationElement(501));  // not a window: the aim stays
  Json reply = Json::object();
  Screen::annotate(reply);
  // [100.5, 80.4, 500.5, 399.5], halves away from zero.
  EXPECT_EQ(reply, (Json{{"screen", true}, {"frame", {101, 80, 501, 400}}}));

  sim.desktop().apply(Change::set(sim.el("notes.draft"), "AXPosition", ax::Value(ax::Point{-10.5, -0.5})));
  Json moved = Json::object();
  Screen::annotate(moved);
  EXPECT_EQ(moved, (Json{{"screen", true}, {"frame", {-11, -1, 501, 400}}}));

  sim.desktop().apply(Change::remove(sim.el("notes.draft")));
  Json closed = Json::object();
  Screen::annotate(closed);
  EXPECT_EQ(closed, (Json{{"screen", true}}));
}

}  // namespace screen_step_test
