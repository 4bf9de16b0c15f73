// Click recovery: which background clicks are remembered, how the re-read marks them, and when a
// repeated click may go ahead and on which route.
#include "main/ClickRecovery.h"

#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/ControlPolicy.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace click_recovery_test {

using platform::Json;
namespace ax = platform::ax;

// Notes (pid 500): window 7 at (100, 100), 400 by 300; window 9 beside it.
constexpr std::string_view kScene = R"({"version": 1, "applications": [
  {"pid": 500, "bundleId": "com.example.notes", "active": true, "windows": [
    {"number": 7, "title": "Notes", "frame": [100, 100, 400, 300], "focused": true, "tree": {"id": "notes"}},
    {"number": 9, "title": "Other", "frame": [600, 100, 300, 200], "tree": {"id": "other"}}]}]})";

const Target notes{"com.example.notes"};
const Actions::Snap snap{.sig = 42, .pid = 500};

// The repeated click of session "s1", with the review keys of `extra`.
Json again(Json extra = {{"reviewForeground", true}}) {
  Json request = {{"op", "click"}, {"controlSession", "s1"}, {"bundle", "com.example.notes"}};
  request.update(extra);
  return request;
}

class ClickRecoveryTest : public simtest::ProgramTest {
 protected:
  ClickRecoveryTest() : ProgramTest(kScene) {}

  // A request of the session "s1" whose click reached the target.
  void clicked(Json request = {{"op", "click"}, {"controlSession", "s1"}, {"bundle", "com.example.notes"}}) {
    ControlPolicy::begin(std::move(request));
    ControlPolicy::delivered();
  }
  // A click at (200, 150) in window 7 remembered after `via`.
  Json remembered(const std::string& via = "ax-press", bool twice = false) {
    clicked();
    Json reply = {{"via", via}, {"changed", false}};
    ClickRecovery::record(notes, el("notes"), ax::Point{200, 150}, twice, false, snap, reply);
    return reply;
  }
  // The repeated click's review: the route's name, or the failure's code.
  std::string review(const Json& request, ax::Point at = {200, 150}, const std::string& window = "notes",
                     bool twice = false, Actions::Snap before = snap) {
    ControlPolicy::begin(request);
    try {
      const auto route = ClickRecovery::review(notes, el(window), at, twice, false, before);
      if (!route) return "none";
      return *route == ClickRecovery::Route::background ? "background" : "screen";
    } catch (const Fail& f) {
      return f.code;
    }
  }
  // The host's re-read of window 7 through the real "read".
  void reread(const std::string& extra = R"(,"reviewObservation":true)") {
    const std::string reply =
        handle(R"({"op":"read","controlSession":"s1","bundle":"com.example.notes","window":"Notes")" + extra + "}");
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
  }
  // A picture of `window` taken for the review through the real "shot".
  void shoot(const std::string& window) {
    const std::string reply = handle(
        R"({"op":"shot","controlSession":"s1","bundle":"com.example.notes","reviewObservation":true,"window":")" + window +
        "\"}");
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply.substr(0, 300);
  }
  bool stored() { return ClickRecovery::state().attempts.contains("s1\ncom.example.notes"); }
};

TEST_F(ClickRecoveryTest, OnlyABackgroundClickThatReachedTheTargetAndShowedNothingIsRemembered) {
  struct Case {
    const char* name;
    Json request;
    std::string delivery;
    Json reply;
    std::optional<ax::Point> point;
    std::string recovery;  // empty: not remembered
  } cases[] = {
      {"an accessibility press", again(Json::object()), "sent", {{"via", "ax-press"}}, ax::Point{200, 150}, "observe_then_background"},
      {"posted mouse events", again(Json::object()), "sent", {{"via", "bg-mouse"}, {"changed", false}}, ax::Point{200, 150},
       "observe_then_screen"},
      {"no session", {{"bundle", "com.example.notes"}}, "sent", {{"via", "ax-press"}}, ax::Point{200, 150}, ""},
      {"an empty session", again({{"controlSession", ""}}), "sent", {{"via", "ax-press"}}, ax::Point{200, 150}, ""},
      {"the screen path", again(Json::object()), "sent", {{"via", "mouse"}}, ax::Point{200, 150}, ""},
      {"a selection", again(Json::object()), "sent", {{"via", "ax-select"}}, ax::Point{200, 150}, ""},
      {"maybe delivered", again(Json::object()), "maybe_sent", {{"via", "ax-press"}}, ax::Point{200, 150}, ""},
      {"it changed something", again(Json::object()), "sent", {{"via", "ax-press"}, {"changed", true}}, ax::Point{200, 150}, ""},
      {"another application came forward", again(Json::object()), "sent", {{"via", "bg-mouse"}, {"observedApp", nullptr}},
       ax::Point{200, 150}, ""},
      {"no point", again(Json::object()), "sent", {{"via", "ax-press"}}, std::nullopt, ""},
      {"a point on the right edge, outside", again(Json::object()), "sent", {{"via", "ax-press"}}, ax::Point{500, 150}, ""},
  };
  for (const Case& c : cases) {
    ClickRecovery::state() = {};
    ControlPolicy::begin(c.request);
    ControlPolicy::state().delivery = c.delivery;
    Json reply = c.reply;
    ClickRecovery::record(notes, el("notes"), c.point, false, false, snap, reply);
    Json expected = c.reply;
    if (!c.recovery.empty()) expected["recovery"] = c.recovery;
    EXPECT_EQ(reply, expected) << c.name;
    EXPECT_EQ(ClickRecovery::state().attempts.size(), c.recovery.empty() ? 0u : 1u) << c.name;
  }
  // A click that is not remembered still replaces the memory of the one before.
  remembered();
  clicked();
  Json reply = {{"via", "ax-press"}, {"changed", true}};
  ClickRecovery::record(notes, el("notes"), ax::Point{200, 150}, false, false, snap, reply);
  EXPECT_FALSE(stored());
}

TEST_F(ClickRecoveryTest, ARepeatedPressGoesAheadInTheBackgroundOnlyAfterARead) {
  remembered("ax-press");
  EXPECT_EQ(review(again()), "review_required");
  EXPECT_TRUE(stored());
  // A find, or a read without the review flag, is no re-read.
  reread(R"(,"reviewObservation":true,"find":"x")");
  reread("");
  EXPECT_EQ(review(again()), "review_required");
  reread();
  EXPECT_EQ(review(again()), "background");
  EXPECT_EQ(ControlPolicy::state().reason, std::nullopt);
}

TEST_F(ClickRecoveryTest, AShotOfTheWindowIsAReReadTooButOnlyOfThatWindow) {
  remembered("ax-press");
  shoot("Other");
  EXPECT_EQ(review(again()), "review_required");
  shoot("Notes");
  EXPECT_EQ(review(again()), "background");
}

TEST_F(ClickRecoveryTest, ARepeatedPostedClickGoesToTheScreenUntilConsumed) {
  remembered("bg-mouse");
  reread();
  EXPECT_EQ(review(again({{"screenReason", "background_click_unconfirmed"}})), "screen");
  EXPECT_EQ(ControlPolicy::state().reason, "background_click_unconfirmed");
  EXPECT_TRUE(ClickRecovery::state().attempts.at("s1\ncom.example.notes").screenPending);
  // The screen retry did not start; the host sends the click again without a flag.
  EXPECT_EQ(review(again(Json::object())), "screen");
  ClickRecovery::consume(notes);
  EXPECT_EQ(review(again(Json::object())), "none");
}

TEST_F(ClickRecoveryTest, NothingRemembered) {
  EXPECT_EQ(review(again()), "none");
  EXPECT_EQ(review(again(Json::object())), "none");
  ControlPolicy::begin(again({{"screenReason", "background_click_unconfirmed"}}));
  const Fail f = simtest::failure([] { ClickRecovery::review(notes, {500, 2}, ax::Point{1, 1}, false, false, snap); });
  EXPECT_EQ(f.code, "stale_review");
  EXPECT_EQ(f.message, "배경 클릭 기록이 만료됐다 — 현재 창을 다시 읽고 배경부터 시도해라");
  EXPECT_EQ(f.extra, Json::object());
}

TEST(ClickRecoveryReview, OnlyTheSameClickOnTheSameUnchangedWindowMayBeRepeated) {
  struct Case {
    const char* name;
    ax::Point at;
    std::string window;
    bool twice;
    Actions::Snap before;
    std::function<void(simtest::Sim&)> change;
    std::string answer;
  } cases[] = {
      {"the same spot", {200, 150}, "notes", false, snap, nullptr, "background"},
      {"3.0 points away", {203, 150}, "notes", false, snap, nullptr, "background"},
      {"3.1 points away", {200, 153.1}, "notes", false, snap, nullptr, "stale_review"},
      {"another window", {700, 150}, "other", false, snap, nullptr, "stale_review"},
      {"a double click", {200, 150}, "notes", true, snap, nullptr, "stale_review"},
      {"another process", {200, 150}, "notes", false, {.sig = 42, .pid = 501}, nullptr, "stale_review"},
      {"changed content", {200, 150}, "notes", false, {.sig = 43, .pid = 500}, nullptr, "stale_review"},
      {"the window one point wider", {200, 150}, "notes", false, snap,
       [](simtest::Sim& sim) {
         sim.desktop().apply(simtest::Change::set(sim.el("notes"), "AXSize", ax::Size{401, 300}));
       },
       "stale_review"},
      {"the window moved, the click with it", {250, 150}, "notes", false, snap,
       [](simtest::Sim& sim) {
         sim.desktop().apply(simtest::Change::set(sim.el("notes"), "AXPosition", ax::Point{150, 100}));
       },
       "background"},
      {"600 seconds later", {200, 150}, "notes", false, snap, [](simtest::Sim& sim) { sim.sleep(600); },
       "stale_review"},
      {"599 seconds later", {200, 150}, "notes", false, snap, [](simtest::Sim& sim) { sim.sleep(599); },
       "background"},
  };
  for (const Case& c : cases) {
    simtest::Installed fresh(kScene);
    ControlPolicy::begin(again(Json::object()));
    ControlPolicy::delivered();
    Json reply = {{"via", "ax-press"}};
    ClickRecovery::record(notes, fresh.sim.el("notes"), ax::Point{200, 150}, false, false, snap, reply);
    handle(R"({"op":"read","controlSession":"s1","bundle":"com.example.notes","window":"Notes","reviewObservation":true})");
    if (c.change) c.change(fresh.sim);
    ControlPolicy::begin(again());
    std::string answer;
    try {
      const auto route = ClickRecovery::review(notes, fresh.sim.el(c.window), c.at, c.twice, false, c.before);
      answer = route ? (*route == ClickRecovery::Route::background ? "background" : "screen") : "none";
    } catch (const Fail& f) {
      answer = f.code;
      if (f.code == "stale_review") {
        EXPECT_EQ(f.message, "다시 누르려는 대상이나 내용이 바뀌었다 — 현재 창을 읽고 해당 동작을 배경에서 다시 판단해라");
        EXPECT_EQ(f.extra, (Json{{"delivery", "not_sent"}}));
      }
    }
    EXPECT_EQ(answer, c.answer) << c.name;
    // A mismatch forgets the click.
    EXPECT_EQ(ClickRecovery::state().attempts.size(), c.answer == "stale_review" ? 0u : 1u) << c.name;
  }
}

TEST_F(ClickRecoveryTest, TheUsersInputSinceTheReadHoldsTheRepeatBack) {
  handle(R"({"op":"ping"})");
  sim.sleep(3);
  remembered();
  reread();
  sim.desktop().apply(platform::sim::parseChange(Json::parse(R"({"click": {"at": [300, 300]}})"),
                                                 platform::sim::parseScene(kScene)));
  sim.sleep(0.001);
  EXPECT_EQ(review(again()), "user_activity");
}

TEST_F(ClickRecoveryTest, OtherInputOfTheSessionOnTheApplicationForgetsTheClick) {
  struct Case {
    std::string request;
    bool forgets;
  } cases[] = {
      {R"({"op":"key","controlSession":"s1","bundle":"com.example.notes"})", true},
      {R"({"op":"type","controlSession":"s1","bundle":"com.example.notes"})", true},
      {R"({"op":"scroll","controlSession":"s1","bundle":"com.example.notes"})", true},
      {R"({"op":"drag","controlSession":"s1","bundle":"com.example.notes"})", true},
      {R"({"op":"command","controlSession":"s1","bundle":"com.example.notes"})", true},
      {R"({"op":"launch","controlSession":"s1","bundle":"com.example.notes"})", true},
      {R"({"op":"front","controlSession":"s1","bundle":"com.example.notes"})", true},
      {R"({"op":"click","controlSession":"s1","bundle":"com.example.notes"})", false},
      {R"({"op":"read","controlSession":"s1","bundle":"com.example.notes"})", false},
      {R"({"op":"key","controlSession":"s2","bundle":"com.example.notes"})", false},
      {R"({"op":"key","controlSession":"s1","bundle":"com.example.Notes"})", false},
      {R"({"op":"key","bundle":"com.example.notes"})", false},
  };
  for (const Case& c : cases) {
    remembered();
    handle(c.request);
    EXPECT_EQ(stored(), !c.forgets) << c.request;
  }
}

TEST_F(ClickRecoveryTest, AtMost128ClicksAndNoneOlderThan600Seconds) {
  // All at one instant: the one remembered first goes.
  for (int i = 0; i < 129; ++i) {
    clicked({{"op", "click"}, {"controlSession", "s" + std::to_string(i)}, {"bundle", "com.example.notes"}});
    Json reply = {{"via", "ax-press"}};
    ClickRecovery::record(notes, el("notes"), ax::Point{200, 150}, false, false, snap, reply);
  }
  auto& attempts = ClickRecovery::state().attempts;
  EXPECT_EQ(attempts.size(), 128u);
  EXPECT_FALSE(attempts.contains("s0\ncom.example.notes"));
  EXPECT_TRUE(attempts.contains("s1\ncom.example.notes"));
  EXPECT_TRUE(attempts.contains("s128\ncom.example.notes"));
  sim.sleep(599);
  remembered();
  EXPECT_EQ(attempts.size(), 128u);  // s0 gave way to s1 again; the rest are 599 s old
  sim.sleep(1);
  clicked({{"op", "click"}, {"controlSession", "late"}, {"bundle", "com.example.notes"}});
  Json reply = {{"via", "ax-press"}};
  ClickRecovery::record(notes, el("notes"), ax::Point{200, 150}, false, false, snap, reply);
  EXPECT_EQ(attempts.size(), 2u);
  EXPECT_TRUE(attempts.contains("late\ncom.example.notes"));
  EXPECT_TRUE(stored());
}

}  // namespace click_recovery_test
}  // namespace tavrin
