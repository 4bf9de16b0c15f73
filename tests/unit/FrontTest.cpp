// Bringing an application forward: un-hiding and un-minimizing with what restore must put back,
// the three ever stronger means of activation, and the wait until the window is presented.
#include <gtest/gtest.h>

#include <string>

#include "ForegroundFixture.h"
#include "main/Actions.h"
#include "main/ControlPolicy.h"
#include "main/Restore.h"
#include "main/Screen.h"

namespace front_test {

using namespace simtest;
using platform::Json;
namespace Actions = tavrin::Actions;
namespace Screen = tavrin::Screen;

const tavrin::Target kNotes{"com.example.notes"};
const tavrin::Target kMail{"com.example.mail"};

void granted() {
  Screen::begin({{"screen", {{"idle", 0}}}});
}

int calls(Sim& sim, const ax::Element& element, Call kind, const char* name) {
  return sim.desktop().calls(element, kind, name);
}

TEST(FrontTest, AnApplicationAlreadyInFrontIsOnlyWatchedUntilItsWindowIsStill) {
  Installed on(Foreground{}.scene());
  Sim& sim = on.sim;
  granted();
  Actions::front(kMail, sim.el("mail.win"), "front", "");
  EXPECT_NEAR(sim.now(), Actions::PRESENT_STILL, 1e-9);
  EXPECT_EQ(calls(sim, sim.el("mail.win"), Call::kPerform, "AXRaise"), 0);
  EXPECT_EQ(calls(sim, sim.el("mail.win"), Call::kSet, ""), 0);
  EXPECT_EQ(calls(sim, sim.ax().applicationElement(501), Call::kSet, "AXFrontmost"), 0);
  EXPECT_EQ(programMoves(sim), Json::array());
  EXPECT_EQ(Screen::state().window, sim.el("mail.win"));
}

TEST(FrontTest, AHiddenApplicationAndAMinimizedWindowAreShownAndRemembered) {
  Installed on(Foreground{.notes = R"("hidden": true,)"}.scene());
  Sim& sim = on.sim;
  granted();
  Actions::front(kNotes, sim.el("notes.old"), "front", "");
  EXPECT_EQ(programMoves(sim), (Json::array({{{"unhide", 502}}})));
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("notes.old"), "AXMinimized").value, ax::Value(false));
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("notes.old"), "AXMain").value, ax::Value(true));
  EXPECT_EQ(calls(sim, sim.el("notes.old"), Call::kPerform, "AXRaise"), 1);
  EXPECT_EQ(Actions::frontPid(), 502);
  // The raised window lies in front of its application's other window.
  const auto list = sim.windows().windowList(platform::kWindowListOnScreenOnly, 0);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().number, 22u);
  ASSERT_TRUE(tavrin::Restore::state().snap);
  EXPECT_EQ(tavrin::Restore::state().snap->hidden, std::vector<pid_t>{502});
  EXPECT_EQ(tavrin::Restore::state().snap->minimized, std::vector<ax::Element>{sim.el("notes.old")});
}

// Each means is tried only when the one before did not bring the application forward.
TEST(FrontTest, ActivationEscalatesFromTheWriteToActivationToTheOpenTool) {
  const Json tool = {{"run", {{"path", "/usr/bin/open"}, {"arguments", {"-b", "com.example.notes"}}}}};
  const Json toolByPath = {{"run", {{"path", "/usr/bin/open"}, {"arguments", {"-a", "/Applications/메모.app"}}}}};
  struct Case {
    std::string notes;
    Json moves;
    double took;
  } cases[] = {
      {R"("forward": "frontmost",)", Json::array(), 0.2},
      {R"("forward": "activate",)", Json::array({{{"activate", 502}}}), 0.6 + 0.2},
      {R"("forward": "open",)", Json::array({tool, {{"activate", 502}}}), 0.6 + 0.6 + 0.2},
      {R"("forward": "open", "bundlePath": "/Applications/메모.app",)", Json::array({toolByPath, {{"activate", 502}}}),
       0.6 + 0.6 + 0.2},
  };
  for (const Case& c : cases) {
    Installed on(Foreground{.notes = c.notes}.scene());
    Sim& sim = on.sim;
    granted();
    Actions::front(kNotes, sim.el("notes.draft"), "front", "");
    EXPECT_EQ(programMoves(sim), c.moves) << c.notes;
    EXPECT_EQ(calls(sim, sim.ax().applicationElement(502), Call::kSet, "AXFrontmost"), 1) << c.notes;
    EXPECT_EQ(Actions::frontPid(), 502);
    EXPECT_NEAR(sim.now(), c.took, 0.041) << c.notes;
  }
}

TEST(FrontTest, AWindowThatIsNeverPresentedStopsTheStepBeforeAnyInput) {
  struct Case {
    const char* name;
    Foreground scene;
    double took;
  } cases[] = {
      {"an application that never comes forward", Foreground{.notes = R"("forward": "never",)"}, 0.6 + 0.6 + 3.0},
      {"a window on another desktop", Foreground{.notesDraft = R"("desktop": 2,)"}, 3.0},
      {"an application that quits as it is asked to come forward",
       Foreground{.timeline = R"({"on": {"set": {"element": "notes.app", "attribute": "AXFrontmost"}}, "quit": 502})"},
       0.6 + 0.6 + 3.0},
  };
  for (const Case& c : cases) {
    Installed on(c.scene.scene());
    granted();
    const tavrin::Fail f = failure([&] { Actions::front(kNotes, on.sim.el("notes.draft"), "front", ""); });
    EXPECT_EQ(f.code, "screen_not_ready") << c.name;
    EXPECT_EQ(f.message, "앱 활성화·데스크톱 전환 뒤 대상 창이 준비되지 않아 입력하지 않았다 — 창 상태를 다시 확인해라");
    EXPECT_EQ(f.extra, (Json{{"delivery", "not_sent"}}));
    EXPECT_NEAR(on.sim.now(), c.took, 0.081) << c.name;
  }
}

TEST(FrontTest, AWindowStillMovingIsPresentedOnlyOnceItHasStoodStill) {
  std::string moves;
  for (int i = 1; i <= 10; ++i) {
    moves += std::string(i > 1 ? ", " : "") + R"({"at": )" + std::to_string(i * 0.1) +
             R"(, "set": {"element": "notes.draft", "attribute": "AXPosition", "value": {"point": [)" +
             std::to_string(100 + i * 10) + ", 80]}}}";
  }
  Installed on(Foreground{.timeline = moves}.scene());
  granted();
  Actions::front(kNotes, on.sim.el("notes.draft"), "front", "");
  EXPECT_GE(on.sim.now(), 1.0 + 0.2 - 1e-9);
  EXPECT_LT(on.sim.now(), 1.0 + 0.2 + 0.08);
}

TEST(FrontTest, WithoutAGrantNothingIsMoved) {
  Installed on(Foreground{.notes = R"("hidden": true,)"}.scene());
  Sim& sim = on.sim;
  Screen::begin(Json::object());
  EXPECT_EQ(failure([&] { Actions::front(kNotes, sim.el("notes.old"), "front", ""); }).code, "needs_screen");
  EXPECT_EQ(programMoves(sim), Json::array());
  EXPECT_EQ(calls(sim, sim.el("notes.old"), Call::kSet, ""), 0);
  EXPECT_EQ(calls(sim, sim.ax().applicationElement(502), Call::kSet, ""), 0);
}

TEST(FrontTest, TheUsersInputDuringThePresentationWaitAbortsTheStep) {
  Installed on(Foreground{.notes = R"("forward": "activate",)", .timeline = R"({"at": 0.3, "key": {"code": 0}})"}
                   .scene());
  granted();
  const tavrin::Fail f = failure([&] { Actions::front(kNotes, on.sim.el("notes.draft"), "front", ""); });
  EXPECT_EQ(f.code, "aborted");
  EXPECT_EQ(f.extra, (Json{{"what", "keys"}}));
}

TEST(FrontTest, AnApplicationWithoutWindowsOnlyHasToBeFrontmost) {
  Installed on(R"({"version": 1, "applications": [
    {"pid": 501, "bundleId": "com.example.mail", "active": true, "windows": [{"number": 11, "frame": [0, 0, 80, 60]}]},
    {"pid": 503, "bundleId": "com.example.bare", "element": {"settable": ["AXFrontmost"]}}]})");
  granted();
  Actions::front(tavrin::Target{"com.example.bare"}, std::nullopt, "front", "");
  EXPECT_EQ(Actions::frontPid(), 503);
  EXPECT_NEAR(on.sim.now(), 0.2, 1e-9);
}

TEST(FrontTest, WaitFrontLooksTwiceAroundOneSleepWithNoTime) {
  Installed on(Foreground{}.scene());
  EXPECT_TRUE(Actions::waitFront(501, 0));
  EXPECT_NEAR(on.sim.now(), 0, 1e-9);
  EXPECT_FALSE(Actions::waitFront(502, 0));
  EXPECT_NEAR(on.sim.now(), Actions::FRONT_POLL, 1e-9);
}

TEST(FrontTest, TheFrontWindowIsTheFrontApplicationsFirstNormalWindow) {
  Installed on(Foreground{}.scene());
  const std::optional<Actions::FrontWindow> front = Actions::frontWindow();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->pid, 501);
  EXPECT_EQ(front->app, "우편함");
  EXPECT_EQ(front->bundle, "com.example.mail");
  EXPECT_EQ(front->id, 11u);
  EXPECT_EQ(front->title, "받은 편지함");
}

}  // namespace front_test
