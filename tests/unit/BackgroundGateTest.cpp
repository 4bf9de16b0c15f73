// The gate of the background path and its guard on small desktops under the virtual clock: why it
// declines or stops before the window is addressed, where the focus click lands and what follows
// when it does not focus the window, the guard on a window that left the desktop, the focused-field
// check, and the finish keys of a reply.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "SeamDoubles.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Ops.h"
#include "main/Pointer.h"
#include "main/Screen.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace background_gate_test {

using platform::Json;
using platform::sim::Change;
using platform::sim::Delivered;
namespace input = platform::input;
namespace ax = platform::ax;

// "front" (501) is in front; "back" (502) runs behind it, its window 21 focused in its own
// application, with an "OK" button and a close button that no attribute names yet.
Json baseScene() {
  return Json::parse(R"({"version": 1, "selfPid": 900,
    "session": {"locked": false, "onConsole": true},
    "applications": [
    {"pid": 501, "bundleId": "com.example.front", "active": true, "windows": [
      {"number": 11, "frame": [0, 0, 300, 200], "focused": true, "tree": {"id": "frontWin"}}]},
    {"pid": 502, "bundleId": "com.example.back", "focus": "ok", "windows": [
      {"number": 21, "title": "Back", "frame": [400, 100, 400, 300], "focused": true, "tree": {"id": "win", "children": [
        {"id": "close", "role": "AXButton", "frame": [408, 104, 14, 14]},
        {"id": "ok", "role": "AXButton", "title": "OK", "frame": [500, 200, 80, 24]},
        {"id": "name", "role": "AXTextField", "frame": [500, 240, 200, 24]}]}},
      {"number": 22, "frame": [400, 500, 200, 100], "tree": {"id": "other"}}]}],
    "timeline": []})");
}

Json& backApp(Json& scene) {
  return scene["applications"][1];
}
Json& backWin(Json& scene) {
  return backApp(scene)["windows"][0];
}
// The back window is not its application's key window, so focus and activation ask for a click.
Json unfocusedScene() {
  Json s = baseScene();
  backWin(s)["focused"] = false;
  backApp(s)["windows"][1]["focused"] = true;
  return s;
}

const Target BACK{"com.example.back"};
const std::string STALE_TAIL = " — 실제 입력으로 전환하지 않았다. app.read로 현재 창을 다시 확인해라";

std::vector<uint32_t> types(const std::vector<Delivered>& log) {
  std::vector<uint32_t> out;
  for (const Delivered& d : log) out.push_back(d.event.type);
  return out;
}

class BackgroundGate : public ::testing::Test {
 protected:
  void load(const Json& scene) {
    on.reset();
    on.emplace(scene.dump());
    on->sim.desktop().startTimeline(nullptr);
  }
  simtest::Sim& sim() { return on->sim; }
  std::vector<Delivered> log() { return sim().desktop().delivered(502); }
  bool prepare(std::string_view via, bool focus, bool activate) {
    return Background::prepare(BACK, sim().el("win"), via, focus, activate);
  }

  std::optional<simtest::Installed> on;
};

TEST_F(BackgroundGate, DeclinesWithoutTheWindowLocationSetterOrOnAnotherDesktop) {
  struct Case {
    const char* name;
    void (*edit)(Json&);
    const char* reason;
  };
  const Case cases[] = {
      {"no setter", [](Json& s) { s["input"] = {{"windowLocationSetter", false}}; }, "pid_api_unavailable"},
      {"other desktop", [](Json& s) { backWin(s)["desktop"] = 2; }, "target_on_other_desktop"},
  };
  for (const Case& c : cases) {
    Json s = baseScene();
    c.edit(s);
    load(s);
    std::vector<std::string> lines;
    seamtest::CapturingWriter out(lines);
    platform::Platform captured = platform::replaced(sim().backend.platform(), {.out = &out});
    platform::Install install(captured);
    Background::begin({{"id", "r1"}});
    EXPECT_FALSE(prepare("bg-mouse", true, true)) << c.name;
    EXPECT_EQ(ControlPolicy::state().reason, c.reason) << c.name;
    EXPECT_FALSE(Background::state().context) << c.name;
    EXPECT_TRUE(out.lines.empty()) << c.name;  // no "start" line
    EXPECT_TRUE(log().empty()) << c.name;
  }
}

// The stops that mean the window changed under the program: nothing is sent and no context is made.
TEST_F(BackgroundGate, ALockedSessionOrAnUnaddressableWindowIsStale) {
  const std::string locked = "화면이 잠겨 있다" + STALE_TAIL;
  const std::string changed = "대상 창이 숨겨지거나 이동·닫힘으로 바뀌었다" + STALE_TAIL;
  struct Case {
    const char* name;
    void (*edit)(Json&);
    const std::string& message;
  };
  const Case cases[] = {
      {"locked", [](Json& s) { s["session"]["locked"] = true; }, locked},
      {"off the console", [](Json& s) { s["session"]["onConsole"] = false; }, locked},
      {"no session", [](Json& s) { s["session"] = nullptr; }, locked},
      {"no frontmost application", [](Json& s) { s["applications"][0]["active"] = false; }, changed},
      {"hidden", [](Json& s) { backApp(s)["hidden"] = true; }, changed},
      {"minimized", [](Json& s) { backWin(s)["minimized"] = true; }, changed},
      {"no window number", [](Json& s) { backWin(s).erase("number"); }, changed},
      {"not listed on screen", [](Json& s) { backWin(s)["unlisted"] = Json::array({"number"}); }, changed},
      {"no frame", [](Json& s) { backWin(s)["tree"]["errors"] = {{"AXSize", -25200}}; }, changed},
  };
  for (const Case& c : cases) {
    Json s = baseScene();
    c.edit(s);
    load(s);
    const Fail f = simtest::failure([&] { prepare("bg-wheel", false, false); });
    EXPECT_EQ(f.code, "window_changed") << c.name;
    EXPECT_EQ(f.message, c.message) << c.name;
    EXPECT_EQ(f.extra, (Json{{"delivery", "not_sent"}})) << c.name;
    EXPECT_FALSE(Background::state().context) << c.name;
    EXPECT_TRUE(log().empty()) << c.name;
  }
}

TEST_F(BackgroundGate, AWindowWithoutWidthOrHeightIsStale) {
  for (ax::Size size : {ax::Size{0, 300}, ax::Size{400, 0}}) {
    load(baseScene());
    sim().desktop().apply(Change::set(sim().el("win"), "AXSize", size));
    const Fail f = simtest::failure([&] { prepare("bg-wheel", false, false); });
    EXPECT_EQ(f.code, "window_changed") << size.width;
    EXPECT_EQ(f.message, "대상 창이 숨겨지거나 이동·닫힘으로 바뀌었다" + STALE_TAIL) << size.width;
    EXPECT_FALSE(Background::state().context);
  }
}

// The target is in front and the user has not been allowed to work in it by hand.
TEST_F(BackgroundGate, ATargetInFrontStopsWithPointerEventsOrWhenTheUserJustTyped) {
  Json s = baseScene();
  s["applications"][0]["active"] = false;
  backApp(s)["active"] = true;
  load(s);
  Pointer::state().enabled = true;  // as a request with "pointer" and an id turns them on
  Fail f = simtest::failure([&] { prepare("bg-mouse", true, true); });
  EXPECT_EQ(f.code, "user_activity");
  EXPECT_EQ(f.message, "대상 앱의 사용자 변경을 확인해야 한다. 실제 마우스로 전환하지 않았다 — app.read로 최신 창을 확인하고 이어가라");
  EXPECT_EQ(f.extra, (Json{{"uncertain", false}, {"delivery", "not_sent"}}));
  EXPECT_FALSE(Background::state().context);

  // Without pointer events: the user types into the target between the activity check and the
  // look at the window (its second read of "AXMinimized"); the input has not rested.
  Json typed = s;
  typed["timeline"] = Json::parse(R"([{"on": {"read": {"element": "win", "attribute": "AXMinimized"}, "n": 2},
    "key": {"code": 0, "text": "a"}}])");
  load(typed);
  ASSERT_FALSE(Pointer::enabled());
  f = simtest::failure([&] { prepare("bg-mouse", true, true); });
  EXPECT_EQ(f.code, "user_activity");
  EXPECT_EQ(f.message, "대상 앱의 입력이 쉬기를 기다린 뒤 app.read로 다시 확인해라");
  EXPECT_EQ(f.extra, (Json{{"delivery", "not_sent"}}));
  EXPECT_FALSE(Background::state().context);
}

TEST_F(BackgroundGate, ARestedTargetInFrontGoesOnWithoutActivation) {
  Json s = baseScene();
  s["applications"][0]["active"] = false;
  backApp(s)["active"] = true;
  load(s);
  EXPECT_TRUE(prepare("bg-mouse", true, true));
  ASSERT_TRUE(Background::state().context);
  EXPECT_EQ(Background::state().context->id, 21u);
  // In front and already key: no fake activation, no focus click.
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(Background::state().fakeActive.empty());
}

struct ClickCase {
  const char* name;
  Json attributes;  // of the back window
  std::optional<ax::Point> at;  // absent: the window is not addressable
};

// Where the focus click lands: the activation point when it is a point inside the window, else the
// middle of the window at the height of a close button that sits in the top 60 points.
TEST_F(BackgroundGate, TheFocusClickLandsOnTheActivationPointElseTheTitleBar) {
  const Json close = {{"element", "close"}};
  const ClickCase cases[] = {
      {"activation point", {{"AXActivationPoint", {{"point", {650, 300}}}}, {"AXCloseButton", close}}, ax::Point{650, 300}},
      {"point outside, close button", {{"AXActivationPoint", {{"point", {100, 300}}}}, {"AXCloseButton", close}},
       ax::Point{600, 111}},
      {"not a point, close button", {{"AXActivationPoint", "650,300"}, {"AXCloseButton", close}}, ax::Point{600, 111}},
      {"close button only", {{"AXCloseButton", close}}, ax::Point{600, 111}},
      {"nothing to click", Json::object(), std::nullopt},
  };
  for (const ClickCase& c : cases) {
    Json s = unfocusedScene();
    backWin(s)["tree"]["attributes"] = c.attributes;
    load(s);
    const bool ok = prepare("bg-mouse", true, true);
    const std::vector<Delivered> got = log();
    if (!c.at) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(ControlPolicy::state().reason, "key_window_unaddressable") << c.name;
      EXPECT_FALSE(Background::state().context) << c.name;
      // The fake activation was taken back before the caller turns to the screen.
      EXPECT_EQ(types(got), (std::vector<uint32_t>{13, 13})) << c.name;
      if (got.size() == 2) {
        EXPECT_EQ(got[1].event.subtype, input::kDeactivated) << c.name;
      }
      EXPECT_FALSE(sim().desktop().fakeActive(502)) << c.name;
      continue;
    }
    EXPECT_TRUE(ok) << c.name;
    // Activation, move, press, release; the press focused the window so no focus event follows.
    ASSERT_EQ(types(got), (std::vector<uint32_t>{13, 5, 1, 2})) << c.name;
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_EQ(got[i].event.location, *c.at) << c.name << " event " << i;
      EXPECT_EQ(got[i].event.integer(input::kMouseClickState), i == 1 ? 0 : 1) << c.name;
    }
    // 100 ms after the activation, 12 ms after the move, 30 ms between press and release.
    EXPECT_NEAR(got[1].t - got[0].t, 0.100, 1e-6) << c.name;
    EXPECT_NEAR(got[2].t - got[1].t, 0.012, 1e-6) << c.name;
    EXPECT_NEAR(got[3].t - got[2].t, 0.030, 1e-6) << c.name;
    EXPECT_TRUE(Background::state().privateFocus.empty()) << c.name;
  }
}

// Behind the front application: activation when asked or when a focus is needed, then the focus
// click only when focus was asked and the window is not already key with "AXFocused" true.
TEST_F(BackgroundGate, ActivationAndTheFocusClickFollowWhatWasAsked) {
  struct Case {
    const char* name;
    bool focus, activate;
    bool key;             // the window is its application's focused window
    Json focusedAttribute;  // a scene override of the window's "AXFocused", null for none
    std::vector<uint32_t> events;
  };
  const Case cases[] = {
      {"scroll", false, false, false, nullptr, {}},
      {"activation only", false, true, false, nullptr, {13}},
      {"focus of a key window", true, false, true, nullptr, {}},
      {"focus of another window", true, false, false, nullptr, {13, 5, 1, 2}},
      {"key but not AXFocused", true, true, true, false, {13, 5, 1, 2}},
      {"key, AXFocused unreadable", true, true, true, "unsupported", {13, 5, 1, 2}},
  };
  for (const Case& c : cases) {
    Json s = c.key ? baseScene() : unfocusedScene();
    Json& tree = backWin(s)["tree"];
    tree["attributes"] = {{"AXActivationPoint", {{"point", {650, 300}}}}};
    if (c.focusedAttribute.is_boolean()) tree["attributes"]["AXFocused"] = c.focusedAttribute;
    if (c.focusedAttribute.is_string()) tree["errors"] = {{"AXFocused", -25205}};
    load(s);
    EXPECT_TRUE(prepare("bg-mouse", c.focus, c.activate)) << c.name;
    EXPECT_EQ(types(log()), c.events) << c.name;
    EXPECT_EQ(Background::state().context->appWide, c.focus || c.activate) << c.name;
  }
}

// The close button's middle must lie less than 60 points below the window's top (100).
TEST_F(BackgroundGate, TheCloseButtonCountsOnlyInTheTopSixtyPoints) {
  const struct {
    double top;  // of the 14-point button
    bool addressable;
  } cases[] = {{152, true}, {153, false}, {300, false}};
  for (const auto& c : cases) {
    Json s = unfocusedScene();
    backWin(s)["tree"]["children"][0]["frame"] = {408, c.top, 14, 14};
    backWin(s)["tree"]["attributes"] = {{"AXCloseButton", {{"element", "close"}}}};
    load(s);
    EXPECT_EQ(prepare("bg-mouse", true, true), c.addressable) << c.top;
    if (c.addressable) {
      ASSERT_GE(log().size(), 2u);
      EXPECT_EQ(log()[1].event.location, (ax::Point{600, c.top + 7})) << c.top;
    } else {
      EXPECT_EQ(ControlPolicy::state().reason, "key_window_unaddressable") << c.top;
    }
  }
}

// The press does not focus the window: the private focus event does, or nothing does.
TEST_F(BackgroundGate, ThePrivateFocusEventFollowsAClickThatDidNotFocus) {
  struct Case {
    const char* name;
    Json input;         // the scene's input key
    bool focusReacts;   // the application focuses on the private event
    bool answer;
    const char* reason;
    std::vector<uint32_t> events;
  };
  const Case cases[] = {
      {"focused by the event", Json::object(), true, true, "", {13, 5, 1, 2, 21}},
      {"no focus event", {{"fail", {{"focus", {1}}}}}, true, false, "pid_focus_unavailable", {13, 5, 1, 2, 13}},
      // Taken back: the focus reset, then the deactivation.
      {"focus event ignored", Json::object(), false, false, "pid_focus_unsupported", {13, 5, 1, 2, 21, 21, 13}},
  };
  for (const Case& c : cases) {
    Json s = unfocusedScene();
    backWin(s)["tree"]["attributes"] = {{"AXActivationPoint", {{"point", {650, 300}}}}};
    backWin(s)["tree"]["reactions"] = Json::parse(R"([{"input": "down", "do": []}])");
    if (!c.focusReacts) backApp(s)["element"] = Json::parse(R"({"reactions": [{"input": "focus", "do": []}]})");
    if (!c.input.empty()) s["input"] = c.input;
    load(s);
    EXPECT_EQ(prepare("bg-mouse", true, true), c.answer) << c.name;
    const std::vector<Delivered> got = log();
    ASSERT_EQ(types(got), c.events) << c.name;
    if (c.answer) {
      EXPECT_EQ(got[4].event.subtype, input::kFocus) << c.name;
      EXPECT_EQ(got[4].event.location, (ax::Point{0, 0})) << c.name;
      EXPECT_EQ(got[4].event.windowNumber, 0u) << c.name;
      // 60 ms after the release and the 100 ms of activation.
      EXPECT_NEAR(got[4].t - got[3].t, 0.160, 1e-6) << c.name;
      EXPECT_EQ(Background::state().privateFocus, (std::set<pid_t>{502})) << c.name;
      EXPECT_TRUE(Background::state().context) << c.name;
      continue;
    }
    EXPECT_EQ(ControlPolicy::state().reason, c.reason) << c.name;
    EXPECT_FALSE(Background::state().context) << c.name;
    EXPECT_TRUE(Background::state().privateFocus.empty()) << c.name;
    EXPECT_EQ(got.back().event.subtype, input::kDeactivated) << c.name;
    if (got.size() == 7) {
      EXPECT_EQ(got[4].event.subtype, input::kFocus) << c.name;
      EXPECT_EQ(got[5].event.subtype, input::kFocusReset) << c.name;
    }
  }
}

// The addressed window leaves the current desktop between two background events.
TEST_F(BackgroundGate, AWindowOnAnotherDesktopTurnsToTheScreenOnlyBeforeDelivery) {
  Json s = baseScene();
  backWin(s)["desktop"] = 2;
  s["desktop"] = 2;
  load(s);
  ASSERT_TRUE(prepare("bg-wheel", false, false));
  sim().desktop().apply(Change::showDesktop(1));
  Fail f = simtest::failure([] { Background::wheel({500, 200}, true, -3); });
  EXPECT_EQ(f.code, "needs_screen");
  EXPECT_EQ(f.extra["backgroundReason"], "target_on_other_desktop");
  EXPECT_EQ(f.extra["delivery"], "not_sent");
  EXPECT_EQ(f.extra["need"], "mouse");
  EXPECT_FALSE(Background::state().context);
  EXPECT_TRUE(log().empty());

  load(s);
  ASSERT_TRUE(prepare("bg-wheel", false, false));
  Background::wheel({500, 200}, true, -3);
  sim().desktop().apply(Change::showDesktop(1));
  f = simtest::failure([] { Background::wheel({500, 200}, true, -3); });
  EXPECT_EQ(f.code, "window_changed");
  EXPECT_EQ(f.message, "대상 창이 현재 데스크톱에 보이지 않아 배경 입력을 멈췄다 — 닫혔다고 단정하지 말고 창 상태를 다시 확인해라");
  EXPECT_EQ(f.extra, (Json{{"delivery", "sent"}}));
  EXPECT_TRUE(Background::state().context);  // left to the end hooks
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(BackgroundGate, TheGuardStopsWhenNoApplicationIsInFront) {
  load(baseScene());
  ASSERT_TRUE(prepare("bg-wheel", false, false));
  Background::wheel({500, 200}, true, -3);
  sim().desktop().apply(Change::quit(501));
  const Fail f = simtest::failure([] { Background::wheel({500, 200}, true, -3); });
  EXPECT_EQ(f.code, "user_switched");
  EXPECT_EQ(f.message, "사용자가 대상 앱으로 옮겨 배경 입력을 멈췄다. 일부 입력이 갔을 수 있다 — 다시 보내지 말고 app.read 로 확인해라");
  EXPECT_EQ(f.extra, (Json{{"uncertain", true}}));
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(BackgroundGate, FieldMustBeTheTargetsFocusedElement) {
  const std::string lost = "배경 입력칸의 포커스가 확인되지 않았다 — 다시 보내지 말고 app.read 로 확인해라";
  struct Case {
    const char* name;
    Json focus;  // the back application's focused element
    bool prepared;
    const char* code;  // nullptr: passes
    std::string message;
  };
  const Case cases[] = {
      {"no context", "name", false, "failed", "배경 입력의 창이 없다"},
      {"another element focused", "ok", true, "background_focus", lost},
      {"nothing focused", nullptr, true, "background_focus", lost},
      {"the element focused", "name", true, nullptr, ""},
  };
  for (const Case& c : cases) {
    Json s = baseScene();
    if (c.focus.is_null()) {
      backApp(s).erase("focus");
    } else {
      backApp(s)["focus"] = c.focus;
    }
    load(s);
    if (c.prepared) {
      ASSERT_TRUE(prepare("bg-keys", false, false)) << c.name;
    }
    if (!c.code) {
      EXPECT_NO_THROW(Background::field(sim().el("name"))) << c.name;
      continue;
    }
    const Fail f = simtest::failure([&] { Background::field(sim().el("name")); });
    EXPECT_EQ(f.code, c.code) << c.name;
    EXPECT_EQ(f.message, c.message) << c.name;
    EXPECT_TRUE(f.extra.empty()) << c.name;
  }
}

// One request through handle with an op that runs `body` on the background path.
class BackgroundReply : public BackgroundGate {
 protected:
  std::vector<std::string> ask(const std::function<Json()>& body) {
    std::vector<std::string> order;
    seamtest::CapturingWriter out(order);
    platform::Platform captured = platform::replaced(sim().backend.platform(), {.out = &out});
    platform::Install install(captured);
    const Dispatcher table({{.name = "click",
                             .needsTarget = true,
                             .run = [&](const Json&, const std::optional<Target>&) { return body(); }}});
    const Json request = {{"id", "r2"}, {"op", "click"}, {"bundle", "com.example.back"}};
    out.lines.push_back(handle(request.dump(), table));
    return out.lines;
  }
};

TEST_F(BackgroundReply, AFailedClickStillCarriesTheFinishKeys) {
  load(baseScene());
  const std::vector<std::string> lines = ask([&]() -> Json {
    EXPECT_TRUE(prepare("bg-mouse", true, true));
    Background::mouse({540, 212}, false, false, true);
    throw Fail("no_effect", "nothing changed");
  });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Json::parse(lines[2])["phase"], "end");
  const Json reply = Json::parse(lines[3]);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["code"], "no_effect");
  EXPECT_EQ(reply["via"], "bg-mouse");
  EXPECT_EQ(reply["frame"], (Json{400, 100, 400, 300}));
  EXPECT_EQ(reply["fakeActive"], Json::array());
  EXPECT_EQ(reply["menus"], Json::array());
  EXPECT_EQ(reply["windows"], (Json{{{"title", "Back"}, {"ref", "e1"}}, {{"title", ""}, {"ref", "e2"}}}));
  EXPECT_FALSE(sim().desktop().fakeActive(502));
}

TEST_F(BackgroundReply, MenusAlreadyInTheReplyStay) {
  load(baseScene());
  const Json mine = {{{"title", "Mine"}, {"items", {"One"}}}};
  const std::vector<std::string> lines = ask([&]() -> Json {
    EXPECT_TRUE(prepare("bg-wheel", false, false));
    return {{"menus", mine}};
  });
  const Json reply = Json::parse(lines.back());
  EXPECT_EQ(reply["result"]["menus"], mine);
  EXPECT_EQ(reply["result"]["via"], "bg-wheel");
}

}  // namespace background_gate_test
}  // namespace tavrin

namespace tavrin {
namespace background_gate_test {

// With pointer events on, the target may come to front by itself, answering the program's click
// with a window of its own: the guard waits up to 0.3 s for that window while the user's hands
// stay still, and then takes the moment as the host's snapshot.
TEST_F(BackgroundGate, WithPointerEventsATargetThatOpensAWindowInFrontIsNotTheUsersSwitch) {
  struct Case {
    const char* name;
    const char* timeline;
    bool opens;
    bool clicks;
  } cases[] = {
      {"opens a window", R"([{"at": 0.1, "add": "dialog"}])", true, false},
      {"only comes to front", "[]", false, false},
      // The user's click in the target ends the wait at once: a window that opens after it may be
      // the user's doing and allows nothing.
      {"the user clicks in it",
       R"([{"at": 0.1, "click": {"at": [600, 350]}}, {"at": 0.15, "add": "dialog"}])", false, true},
  };
  for (const Case& c : cases) {
    Json s = baseScene();
    backApp(s)["windows"].push_back(Json::parse(R"({"number": 23, "frame": [420, 120, 200, 100], "later": true,
                                                     "tree": {"id": "dialog"}})"));
    s["timeline"] = Json::parse(c.timeline);
    load(s);
    Pointer::state().enabled = true;
    ASSERT_TRUE(prepare("bg-mouse", false, false)) << c.name;
    Background::state().sent = true;  // a click went out
    sim().desktop().apply(Change::activate(502));
    const double start = sim().now();
    if (c.opens) {
      Background::check();
      EXPECT_EQ(Pointer::state().foreground,
                (Json{{"clicks", 0}, {"down", false}, {"keys", 0}, {"scrolls", 0}, {"pid", 502}}));
      EXPECT_NEAR(sim().now() - start, 0.1, 0.021);
    } else {
      const Fail f = simtest::failure([] { Background::check(); });
      EXPECT_EQ(f.code, "user_switched") << c.name;
      EXPECT_EQ(f.extra, (Json{{"uncertain", true}})) << c.name;
      EXPECT_FALSE(Pointer::state().foreground) << c.name;
      if (c.clicks) {
        EXPECT_NEAR(sim().now() - start, 0.1, 0.021);
      } else {
        EXPECT_GE(sim().now() - start, 0.3);
        EXPECT_LT(sim().now() - start, 0.35);
      }
    }
  }
}

// The host's snapshot lets the background path go on with the target in front.
TEST_F(BackgroundGate, WithPointerEventsTheHostsSnapshotAllowsATargetInFront) {
  Json s = baseScene();
  s["applications"][0]["active"] = false;
  backApp(s)["active"] = true;
  load(s);
  Pointer::state().enabled = true;
  Pointer::state().foreground = Json{{"pid", 502}, {"keys", 0}, {"clicks", 0}, {"scrolls", 0}};
  EXPECT_TRUE(prepare("bg-mouse", false, false));
  ASSERT_TRUE(Background::state().context);
}

}  // namespace background_gate_test
}  // namespace tavrin
