// Window restore: the screen recorded before the first foreground step, put back on request
// unless the user has started working meanwhile (the keep rule), and what it reports.
#include "main/Restore.h"

#include <gtest/gtest.h>

#include <string>

#include "ForegroundFixture.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/InputTrace.h"
#include "main/Screen.h"

namespace restore_test {

using namespace simtest;
using platform::Json;
namespace Restore = tavrin::Restore;
namespace Screen = tavrin::Screen;

// One request's foreground step on the notes application's window `window`.
void frontNotes(Sim& sim, const char* window) {
  Screen::begin({{"screen", {{"idle", 0}}}});
  tavrin::Actions::front(tavrin::Target{"com.example.notes"}, sim.el(window), "front", "");
  Screen::end();
}

int sets(Sim& sim, const char* id, const char* attribute) {
  return sim.desktop().calls(sim.el(id), Call::kSet, attribute);
}

TEST(RestoreTest, WithoutAStepThereIsNothingToPutBack) {
  Installed on(Foreground{}.scene());
  EXPECT_EQ(Restore::restore(false), (Json{{"restored", false}}));
  EXPECT_EQ(Restore::restore(true), (Json{{"restored", false}}));
}

TEST(RestoreTest, StayDropsTheSnapshotAndMovesNothing) {
  Installed on(Foreground{.notes = R"("hidden": true,)"}.scene());
  frontNotes(on.sim, "notes.old");
  const Json before = programMoves(on.sim);
  EXPECT_EQ(Restore::restore(true), (Json{{"restored", true}, {"stayed", true}}));
  EXPECT_EQ(programMoves(on.sim), before);
  EXPECT_EQ(sets(on.sim, "notes.old", "AXMinimized"), 1) << "only the step's own un-minimize";
  EXPECT_EQ(Restore::restore(false), (Json{{"restored", false}}));
}

// The keep rule: input the activity monitor recorded after the capture leaves the screen to the
// user; input from before the capture does not.
TEST(RestoreTest, TheUsersInputSinceTheCaptureKeepsTheScreenAsItIs) {
  for (const bool after : {false, true}) {
    Installed on(Foreground{}.scene());
    Sim& sim = on.sim;
    tavrin::Activity::start();
    sim.sleep(0.1);
    const platform::sim::Scene parsed = platform::sim::parseScene(Foreground{}.scene());
    auto userClick = [&] {
      sim.desktop().apply(platform::sim::parseChange(Json::parse(R"({"click": {"at": [300, 300]}})"), parsed));
      sim.sleep(0.1);
    };
    if (!after) userClick();
    frontNotes(sim, "notes.draft");
    if (after) userClick();
    const Json reply = Restore::restore(false);
    if (after) {
      EXPECT_EQ(reply, (Json{{"restored", true}, {"stayed", true}}));
      EXPECT_EQ(tavrin::Actions::frontPid(), 502);
    } else {
      EXPECT_EQ(reply, (Json{{"front", "우편함"}, {"restored", true}}));
      EXPECT_EQ(tavrin::Actions::frontPid(), 501);
    }
  }
}

TEST(RestoreTest, TheFirstStepsScreenComesBackWithEveryWindowAndApplicationPutAway) {
  Installed on(Foreground{.notes = R"("hidden": true,)"}.scene());
  Sim& sim = on.sim;
  frontNotes(sim, "notes.old");
  // The user minimizes it again; a later request's step un-minimizes it once more.
  sim.desktop().apply(Change::set(sim.el("notes.old"), "AXMinimized", ax::Value(true)));
  frontNotes(sim, "notes.old");
  ASSERT_TRUE(Restore::state().snap);
  EXPECT_EQ(Restore::state().snap->pid, 501) << "the first step's front";
  EXPECT_EQ(Restore::state().snap->minimized.size(), 1u);
  EXPECT_EQ(Restore::state().snap->hidden, std::vector<pid_t>{502});

  EXPECT_EQ(Restore::restore(false), (Json{{"front", "우편함"}, {"restored", true}}));
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("notes.old"), "AXMinimized").value, ax::Value(true));
  EXPECT_EQ(sets(sim, "notes.old", "AXMinimized"), 3) << "two un-minimizes, one minimize";
  EXPECT_EQ(tavrin::Actions::frontPid(), 501);
  EXPECT_EQ(sim.desktop().calls(sim.el("mail.win"), Call::kPerform, "AXRaise"), 1);
  EXPECT_EQ(sets(sim, "mail.win", "AXMain"), 1);
  const Json moves = programMoves(sim);
  EXPECT_EQ(std::count(moves.begin(), moves.end(), Json{{"hide", 502}}), 1);
  EXPECT_FALSE(Restore::state().snap);
}

TEST(RestoreTest, AFrontApplicationThatQuitEndsTheRestoreAfterPuttingTheRestAway) {
  Installed on(Foreground{}.scene());
  Sim& sim = on.sim;
  frontNotes(sim, "notes.old");
  sim.desktop().apply(Change::quit(501));
  EXPECT_EQ(Restore::restore(false), (Json{{"restored", true}}));
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("notes.old"), "AXMinimized").value, ax::Value(true));
}

TEST(RestoreTest, AFrontApplicationThatWillNotComeBackIsReported) {
  Installed on(Foreground{.mail = R"("forward": "never",)"}.scene());
  Sim& sim = on.sim;
  frontNotes(sim, "notes.draft");
  const double from = sim.now();
  EXPECT_EQ(Restore::restore(false), (Json{{"front", nullptr}, {"restored", false}}));
  EXPECT_NEAR(sim.now() - from, 0.6 + 3.0, 0.1) << "the front wait, then the presentation wait";
}

// A front application that the frontmost write does not move is activated, with the option the
// system before 14 needs.
TEST(RestoreTest, TheFrontApplicationIsActivatedWhenTheWriteDoesNotBringItBack) {
  for (const auto& [os, activation] : {std::pair{"15.0", Json{{"activate", 501}}},
                                       std::pair{"13.6", Json{{"activate", 501}, {"options", 2}}}}) {
    Installed on(Foreground{.mail = R"("forward": "activate",)", .top = std::string(R"("osVersion": ")") + os + "\", "}
                     .scene());
    Sim& sim = on.sim;
    frontNotes(sim, "notes.draft");
    EXPECT_EQ(Restore::restore(false), (Json{{"front", "우편함"}, {"restored", true}})) << os;
    EXPECT_EQ(programMoves(sim).back(), activation) << os;
  }
}

TEST(RestoreTest, CaptureAndRestoreLeaveTheirMarksInTheTrace) {
  for (const bool stay : {true, false}) {
    Installed on(Foreground{}.scene());
    tavrin::InputTrace::begin({{"profile", true}});
    frontNotes(on.sim, "notes.draft");
    Restore::restore(stay);
    Json timing = Json::object();
    tavrin::InputTrace::finish(timing);
    Json stages = Json::array();
    for (const Json& span : timing["timing"]["stages"]) {
      const std::string stage = span["stage"];
      if (stage.starts_with("screen.")) stages.push_back(stage);
    }
    EXPECT_EQ(stages, (Json::array({"screen.capture.501.window.11",
                                    std::string("screen.restore.501.stay.") + (stay ? "true" : "false")})));
  }
}

}  // namespace restore_test
