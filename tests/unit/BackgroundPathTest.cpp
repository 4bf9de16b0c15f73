// The background path on a small desktop under the virtual clock: what the target process receives
// (stamp, window fields, delays), the guard stopping a sequence the user interrupted with every held
// press released, the event lines of one request with its reply, and the open menu search.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "SeamDoubles.h"
#include "main/Activity.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Guard.h"
#include "main/Invocation.h"
#include "main/Ops.h"
#include "main/Screen.h"
#include "main/Targets.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace background_path_test {

using platform::Json;
using platform::sim::Delivered;
namespace input = platform::input;

// "front" (501) is in front; "back" (502) runs behind it with its window 21 focused in its own
// application and a title bar close button.
std::string scene(const std::string& timeline = "") {
  return R"({"version": 1, "selfPid": 900, "applications": [
    {"pid": 501, "bundleId": "com.example.front", "active": true, "windows": [
      {"number": 11, "frame": [0, 0, 300, 200], "focused": true, "tree": {"id": "frontWin"}}]},
    {"pid": 502, "bundleId": "com.example.back", "windows": [
      {"number": 21, "title": "Back", "frame": [400, 100, 400, 300], "focused": true, "tree": {"id": "win", "children": [
        {"id": "close", "role": "AXButton", "frame": [408, 104, 14, 14]},
        {"id": "ok", "role": "AXButton", "title": "OK", "frame": [500, 200, 80, 24]}]}},
      {"number": 22, "frame": [400, 500, 200, 100], "tree": {"id": "other"}}]}],
    "timeline": [)" + timeline + "]}";
}

const Target BACK{"com.example.back"};

struct Seen {
  uint32_t type;
  int64_t clicks;
  double ms;  // since the previous event
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.type << ", " << s.clicks << ", " << s.ms << "}";
}

std::vector<Seen> gaps(const std::vector<Delivered>& log) {
  std::vector<Seen> out;
  for (size_t i = 0; i < log.size(); ++i) {
    const double ms = i ? std::round((log[i].t - log[i - 1].t) * 1000) : 0;
    out.push_back({log[i].event.type, log[i].event.integer(input::kMouseClickState), ms});
  }
  return out;
}

std::vector<uint32_t> types(const std::vector<Delivered>& log) {
  std::vector<uint32_t> out;
  for (const Delivered& d : log) out.push_back(d.event.type);
  return out;
}

class BackgroundPath : public ::testing::Test {
 protected:
  void load(const std::string& timeline = "") {
    on.emplace(scene(timeline));
    on->sim.desktop().startTimeline(nullptr);
  }
  simtest::Sim& sim() { return on->sim; }
  std::vector<Delivered> log() { return sim().desktop().delivered(502); }

  std::optional<simtest::Installed> on;
};

TEST_F(BackgroundPath, ADoubleClickIsStampedAimedAtTheWindowAndPaced) {
  load();
  ASSERT_TRUE(Background::prepare(BACK, sim().el("win"), "bg-mouse", true, true));
  Background::mouse({540, 212}, false, true, true);
  const std::vector<Delivered> got = log();
  // The fake activation, 100 ms, the move, 12 ms, then press and release of each click 30 ms apart
  // and 60 ms after each release. The window was already focused: no focus click.
  EXPECT_EQ(gaps(got), (std::vector<Seen>{{13, 0, 0}, {5, 0, 100}, {1, 1, 12}, {2, 1, 30}, {1, 2, 60}, {2, 2, 30}}));
  for (const Delivered& d : got) {
    EXPECT_EQ(d.route, platform::sim::Route::kProcess);
    EXPECT_EQ(d.event.integer(input::kSourcePid), 900);
    EXPECT_EQ(d.event.integer(input::kSourceUserData), Guard::MARK);
    EXPECT_EQ(d.event.timestamp, uint64_t(std::llround(d.t * 1e9)) + uint64_t(std::llround(sim().start * 1e9)));
    if (d.event.type == input::kApplicationKitDefined) continue;
    EXPECT_EQ(d.event.integer(input::kWindowUnderPointer), 21);
    EXPECT_EQ(d.event.integer(input::kWindowUnderPointerThatTakes), 21);
    EXPECT_EQ(d.event.integer(input::kMouseSubtype), 3);
    EXPECT_EQ(d.event.windowLocation, (platform::ax::Point{140, 112}));
  }
  EXPECT_EQ(got[0].event.subtype, input::kActivated);
  EXPECT_EQ(got[0].event.flags, uint64_t(input::kControl | input::kOption));
  EXPECT_EQ(got[0].event.windowNumber, 21u);
  EXPECT_TRUE(sim().desktop().fakeActive(502));
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::SENT);
  EXPECT_TRUE(Background::sent());
  // Nothing is left held after a complete click.
  EXPECT_TRUE(Background::state().releases.empty());
}

TEST_F(BackgroundPath, AClickOnTheFrameEdgeIsOutsideTheWindow) {
  load();
  ASSERT_TRUE(Background::prepare(BACK, sim().el("win"), "bg-wheel", false, false));
  for (platform::ax::Point edge : {platform::ax::Point{800, 200}, platform::ax::Point{500, 400}}) {
    const Fail f = simtest::failure([&] { Background::mouse(edge, false, false, true); });
    EXPECT_EQ(f.code, "window_changed");
    EXPECT_EQ(f.message, "배경 입력 지점이 창 밖이다 — 창을 다시 읽어라");
  }
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::NOT_SENT);
}

// The user switches to the target, or touches it and leaves it behind, right after the n-th post:
// the next post stops, and the end of the request releases what is held, newest first.
TEST_F(BackgroundPath, TheUserSwitchingMidDoubleClickStopsItAndReleasesTheButton) {
  struct Case {
    const char* name;
    const char* input;
    const char* code;
    Json extra;
    std::vector<uint32_t> posted;  // what the program posted, the end's included
  } cases[] = {
      {"a switch to the target",
       R"("activate": 502)",
       "user_switched",
       {{"uncertain", true}},
       {13, 5, 1, 2, 1, 2}},
      // The wheel leaves the target behind, so its fake activation is taken back at the end; the
      // click in its other window brings it to the front, but the user's input is told first.
      {"a wheel turn over its window",
       R"("scroll": {"at": [600, 300], "vertical": -1})",
       "user_activity",
       {{"delivery", "sent"}},
       {13, 5, 1, 2, 1, 2, 13}},
      {"a click in its other window",
       R"("click": {"at": [450, 550]})",
       "user_activity",
       {{"delivery", "sent"}},
       {13, 5, 1, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    // Posts: activation, move, press 1, release 1, press 2 -- the user's input comes after the 5th.
    load(std::string(R"({"on": {"posted": 502, "n": 5}, )") + c.input + "}");
    Activity::start();
    ASSERT_TRUE(Background::prepare(BACK, sim().el("win"), "bg-mouse", true, true)) << c.name;
    const Fail f = simtest::failure([&] { Background::mouse({540, 212}, false, true, true); });
    EXPECT_EQ(f.code, c.code) << c.name;
    EXPECT_EQ(f.extra, c.extra) << c.name;
    Background::end();
    std::vector<Delivered> posted;
    for (const Delivered& d : log()) {
      if (d.route == platform::sim::Route::kProcess) posted.push_back(d);
    }
    EXPECT_EQ(types(posted), c.posted) << c.name;
    // The last release is the kept one: click state 2, no modifiers, stamped anew.
    ASSERT_EQ(posted.size(), c.posted.size()) << c.name;
    const Delivered& release = posted[5];
    EXPECT_EQ(release.event.integer(input::kMouseClickState), 2) << c.name;
    EXPECT_EQ(release.event.integer(input::kSourceUserData), Guard::MARK) << c.name;
    EXPECT_TRUE(Background::state().releases.empty()) << c.name;
  }
}

TEST_F(BackgroundPath, TheUserSwitchingMidChordReleasesKeyThenModifiersNewestFirst) {
  // Posts: activation, Command down, Shift down, K down -- the switch comes after the 4th.
  load(R"({"on": {"posted": 502, "n": 4}, "activate": 502})");
  ASSERT_TRUE(Background::prepare(BACK, sim().el("win"), "bg-keys", true, true));
  const Fail f = simtest::failure([&] {
    Background::press(KeySpec{40, input::kCommand | input::kShift, "command+shift+k"});
  });
  EXPECT_EQ(f.code, "user_switched");
  Background::end();
  std::vector<std::pair<int64_t, uint64_t>> keys;
  const std::vector<Delivered> got = log();
  for (const Delivered& d : got) {
    if (d.event.type == input::kKeyDown || d.event.type == input::kKeyUp) {
      keys.emplace_back(d.event.type == input::kKeyDown ? d.event.integer(input::kKeyboardKeyCode)
                                                         : -d.event.integer(input::kKeyboardKeyCode),
                        d.event.flags);
    }
  }
  const uint64_t both = input::kCommand | input::kShift;
  EXPECT_EQ(keys, (std::vector<std::pair<int64_t, uint64_t>>{
                      {55, input::kCommand}, {56, both}, {40, both}, {-40, 0}, {-56, 0}, {-55, 0}}));
  // The presses were delivered before the stop.
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::SENT);
}

TEST_F(BackgroundPath, AFullChordKeepsItsFlagsAndPace) {
  load();
  ASSERT_TRUE(Background::prepare(BACK, sim().el("win"), "bg-keys", true, true));
  Background::press(KeySpec{40, input::kCommand | input::kShift, "command+shift+k"});
  std::vector<Delivered> got = log();
  got.erase(got.begin());  // the activation
  // Command, 12 ms, Shift, 12 ms, K down, 30 ms, K up, then the modifiers' releases at once.
  std::vector<double> ms;
  std::vector<uint64_t> flags;
  for (size_t i = 0; i < got.size(); ++i) {
    ms.push_back(i ? std::round((got[i].t - got[i - 1].t) * 1000) : 0);
    flags.push_back(got[i].event.flags);
  }
  const uint64_t both = input::kCommand | input::kShift;
  EXPECT_EQ(types(got), (std::vector<uint32_t>{10, 10, 10, 11, 11, 11}));
  EXPECT_EQ(ms, (std::vector<double>{0, 12, 12, 30, 0, 0}));
  EXPECT_EQ(flags, (std::vector<uint64_t>{input::kCommand, both, both, both, input::kCommand, 0}));
  EXPECT_TRUE(Background::state().releases.empty());
}

TEST_F(BackgroundPath, AWindowMovedByOnePointStopsTheNextEventUnlessRelocated) {
  load();
  ASSERT_TRUE(Background::prepare(BACK, sim().el("win"), "bg-wheel", false, false));
  const platform::ax::Rect moved{{401, 100}, {400, 300}};
  sim().desktop().apply(simtest::Change::set(sim().el("win"), "AXPosition", platform::ax::Point{401, 100}));
  const Fail f = simtest::failure([] { Background::wheel({500, 200}, true, -3); });
  EXPECT_EQ(f.code, "window_changed");
  EXPECT_EQ(f.extra, (Json{{"uncertain", false}}));
  EXPECT_TRUE(log().empty());
  Background::relocate(sim().el("other"), moved);  // another window changes nothing
  EXPECT_EQ(f.code, simtest::failure([] { Background::wheel({500, 200}, true, -3); }).code);
  Background::relocate(sim().el("win"), moved);
  Background::wheel({500, 200}, false, -3);
  const std::vector<Delivered> got = log();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event.type, input::kScrollWheel);
  EXPECT_EQ(got[0].event.integer(input::kScrollDeltaAxis1), 0);
  EXPECT_EQ(got[0].event.integer(input::kScrollDeltaAxis2), -3);
  EXPECT_EQ(got[0].event.integer(input::kWindowUnderPointer), 21);
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::SENT);
}

TEST_F(BackgroundPath, PrepareDeclinesWithItsReason) {
  struct Case {
    const char* name;
    Json request;
    const char* reason;  // nullptr: declines without recording one
  };
  const Case cases[] = {
      {"secret input", {{"secret", true}}, "secure_pid_unsupported"},
      {"secure input", {{"secure", 1}}, "secure_pid_unsupported"},
      {"granted with its own reason", {{"secret", true}, {"screen", Json::object()}, {"screenReason", "mine"}}, "mine"},
  };
  for (const Case& c : cases) {
    load();
    ControlPolicy::begin(c.request);
    Screen::begin(ControlPolicy::state().request);
    EXPECT_FALSE(Background::prepare(BACK, sim().el("win"), "bg-mouse", true, true)) << c.name;
    EXPECT_EQ(ControlPolicy::state().reason, c.reason) << c.name;
    EXPECT_FALSE(Background::state().context) << c.name;
    EXPECT_TRUE(log().empty()) << c.name;
    on.reset();
  }
}

// The background path of one request through handle: an op that clicks OK in the back window.
class BackgroundLines : public BackgroundPath {
 protected:
  std::vector<std::string> ask(const Json& request) {
    std::vector<std::string> order;
    seamtest::CapturingWriter out(order);
    platform::Platform captured = platform::replaced(sim().backend.platform(), {.out = &out});
    platform::Install install(captured);
    const Dispatcher table({{.name = "click",
                             .needsTarget = true,
                             .run = [&](const Json&, const std::optional<Target>& target) {
                               if (!Background::prepare(*target, sim().el("win"), "bg-mouse", true, true)) {
                                 return Json{{"declined", true}};
                               }
                               Background::mouse({540, 212}, false, false, true);
                               return Json{{"clicked", true}};
                             }}});
    out.lines.push_back(handle(request.dump(), table));
    return out.lines;
  }
};

TEST_F(BackgroundLines, StartActiveAndEndPrecedeTheReply) {
  load();
  const std::vector<std::string> lines = ask({{"id", "r1"}, {"op", "click"}, {"bundle", "com.example.back"}});
  const std::string where = R"("frame":[400,100,400,300],)";
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"({"event":"background","fakeActive":[],)" + where + R"("id":"r1","linger":1500,"phase":"start","via":"bg-mouse"})");
  EXPECT_EQ(lines[1], R"({"event":"background","fakeActive":[502],)" + where + R"("id":"r1","linger":1500,"phase":"active","via":"bg-mouse"})");
  EXPECT_EQ(lines[2], R"({"event":"background","fakeActive":[],)" + where + R"("id":"r1","linger":1500,"phase":"end","via":"bg-mouse"})");
  const Json reply = Json::parse(lines[3]);
  EXPECT_EQ(reply["ok"], true);
  const Json& result = reply["result"];
  EXPECT_EQ(result["clicked"], true);
  EXPECT_EQ(result["fakeActive"], Json::array());
  EXPECT_EQ(result["via"], "bg-mouse");
  EXPECT_EQ(result["frame"], (Json{400, 100, 400, 300}));
  EXPECT_EQ(result["menus"], Json::array());
  EXPECT_EQ(result["windows"], (Json{{{"title", "Back"}, {"ref", "e1"}}, {{"title", ""}, {"ref", "e2"}}}));
  // Activation was taken back: the deactivation followed the click.
  EXPECT_FALSE(sim().desktop().fakeActive(502));
  EXPECT_EQ(types(log()).back(), uint32_t(input::kApplicationKitDefined));
}

TEST_F(BackgroundLines, NoLinesWithoutAnIdOrUnderOnce) {
  struct Case {
    const char* name;
    Json request;
    bool once;
  };
  const Case cases[] = {
      {"no id", {{"op", "click"}, {"bundle", "com.example.back"}}, false},
      {"null id", {{"id", nullptr}, {"op", "click"}, {"bundle", "com.example.back"}}, false},
      {"--once", {{"id", 7}, {"op", "click"}, {"bundle", "com.example.back"}}, true},
  };
  for (const Case& c : cases) {
    load();
    Invocation::state().once = c.once;
    const std::vector<std::string> lines = ask(c.request);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    const Json reply = Json::parse(lines[0]);
    EXPECT_EQ(reply["result"]["via"], "bg-mouse") << c.name;
    on.reset();
  }
}

}  // namespace background_path_test
}  // namespace tavrin
