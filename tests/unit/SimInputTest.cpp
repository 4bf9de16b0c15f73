// The input system of the simulated desktop: one router takes the user's input, posts at the HID
// event tap and posts to one process to the session's taps, the state of the input devices and
// the applications, each row of the routing table as scenes/README.md writes it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SimFixture.h"

namespace sim_input_test {

using namespace simtest;
using platform::Json;
using platform::input::Event;
using platform::input::SourceState;
using platform::input::TapMode;
using platform::sim::Delivered;
using platform::sim::Route;
namespace input = platform::input;

constexpr int64_t kMark = 0x74617672696e;

// The front application's window covers the corner of the back one, whose button lies under it.
std::string scene(const std::string& timeline = "", const std::string& input = "") {
  return R"({"version": 1, )" + (input.empty() ? "" : R"("input": )" + input + ", ") +
         R"("applications": [
    {"pid": 501, "name": "Front", "active": true, "windows": [
      {"number": 11, "frame": [0, 0, 400, 300], "focused": true, "tree": {"children": [
        {"id": "ok", "role": "AXButton", "frame": [20, 40, 80, 24], "actions": {"AXPress": 0},
         "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "label", "attribute": "AXValue", "value": "pressed"}}]}]},
        {"id": "label", "role": "AXStaticText", "frame": [20, 100, 200, 20], "attributes": {"AXValue": "idle"}}]}}]},
    {"pid": 502, "name": "Back", "windows": [
      {"number": 21, "frame": [300, 200, 400, 300], "tree": {"children": [
        {"id": "back.ok", "role": "AXButton", "frame": [320, 260, 80, 24], "actions": {"AXPress": 0},
         "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "back.label", "attribute": "AXValue", "value": "pressed"}}]}]},
        {"id": "back.label", "role": "AXStaticText", "frame": [500, 300, 100, 20], "attributes": {"AXValue": "idle"}}]}}]}],
  "timeline": [)" + timeline + "]}";
}

std::string value(Sim& sim, const char* id) {
  auto v = sim.ax().copyAttribute(sim.el(id), "AXValue");
  return v.value.get<std::string>() ? *v.value.get<std::string>() : "?";
}

// "type@x,y route" for each event a process received.
std::vector<std::string> received(Sim& sim, pid_t pid) {
  std::vector<std::string> out;
  for (const Delivered& d : sim.desktop().delivered(pid)) {
    const char* route = d.route == Route::kUser ? "user" : d.route == Route::kHid ? "hid" : "process";
    out.push_back(std::to_string(d.event.type) + "@" + std::to_string(int(d.event.location.x)) + "," +
                  std::to_string(int(d.event.location.y)) + " " + route);
  }
  return out;
}

// A session tap served by a thread of its own, as the program's monitors run theirs. It writes
// down what it sees: the type, the mark, the target process, and what the application showed then.
struct Watcher {
  Watcher(Sim& sim, TapMode mode, uint64_t mask, std::function<bool(const Event&)> answer = {})
      : sim(sim), answer(std::move(answer)) {
    thread = sim.runtime().spawn("watcher", [this, mode, mask] {
      loop = &this->sim.runtime().currentLoop();
      tap = this->sim.taps().createSessionTap(mode, mask, *loop, [this](uint32_t type, const Event& e) {
        // Delivered on the tap's own run loop, on its own thread.
        onOwnLoop = onOwnLoop && &this->sim.runtime().currentLoop() == loop && std::this_thread::get_id() == id;
        seen.push_back(std::to_string(type) + " mark=" + std::to_string(e.integer(input::kSourceUserData)) +
                       " pid=" + std::to_string(e.integer(input::kTargetPid)) + " label=" + value(this->sim, "label"));
        return this->answer ? this->answer(e) : true;
      });
      id = std::this_thread::get_id();
      while (!stop) loop->runOnce({.seconds = 1000});
    });
    sim.sleep(0);  // the thread makes its tap
  }
  ~Watcher() {
    stop = true;
    loop->perform([] {});
    thread->join();
  }

  Sim& sim;
  std::function<bool(const Event&)> answer;
  std::unique_ptr<platform::Thread> thread;
  platform::RunLoop* loop = nullptr;
  std::unique_ptr<input::Tap> tap;
  std::thread::id id;
  std::vector<std::string> seen;
  bool onOwnLoop = true;
  bool stop = false;
};

constexpr uint64_t kButtons = input::maskOf({input::kLeftMouseDown, input::kLeftMouseUp});

Event marked(uint32_t type, double x, double y) {
  Event e;
  e.type = type;
  e.location = {x, y};
  e.setInteger(input::kSourceUserData, kMark);
  return e;
}

TEST(SimRouting, TheUsersClickReachesTheTapUnmarkedBeforeTheApplicationUnderThePoint) {
  Sim sim(scene(R"({"at": 1, "click": {"at": [40, 50]}})"));
  Watcher watcher(sim, TapMode::kActive, kButtons);
  const uint32_t keysBefore = sim.inputState().counter(SourceState::kHidSystem, input::kKeyDown);
  sim.sleep(3);
  // The active tap saw both halves before the button's press changed the label.
  EXPECT_EQ(watcher.seen, (std::vector<std::string>{"1 mark=0 pid=501 label=idle", "2 mark=0 pid=501 label=idle"}));
  EXPECT_TRUE(watcher.onOwnLoop);
  EXPECT_EQ(value(sim, "label"), "pressed");
  // The user moved the pointer there first.
  EXPECT_EQ(received(sim, 501), (std::vector<std::string>{"5@40,50 user", "1@40,50 user", "2@40,50 user"}));
  EXPECT_TRUE(received(sim, 502).empty());
  // Both device states count the click and know when it was; the keyboard was not touched.
  for (SourceState s : {SourceState::kHidSystem, SourceState::kCombinedSession}) {
    EXPECT_EQ(sim.inputState().counter(s, input::kLeftMouseDown), 1u);
    EXPECT_EQ(sim.inputState().counter(s, input::kLeftMouseUp), 1u);
    EXPECT_EQ(sim.inputState().counter(s, input::kAnyInput), 3u);
    EXPECT_EQ(sim.inputState().secondsSinceLastEvent(s, input::kLeftMouseDown), 2.0);
    EXPECT_EQ(sim.inputState().secondsSinceLastEvent(s, input::kAnyInput), 2.0);
  }
  EXPECT_EQ(sim.inputState().counter(SourceState::kHidSystem, input::kKeyDown), keysBefore);
  EXPECT_EQ(sim.events().emptyEvent(nullptr)->location, (ax::Point{40, 50}));
}

TEST(SimRouting, AMarkedPostAtTheHidTapIsSeenWithItsMarkAndCountsOnlyInTheCombinedState) {
  Sim sim(scene());
  Watcher watcher(sim, TapMode::kListenOnly, kButtons);
  sim.sleep(1);
  sim.events().postHid(marked(input::kLeftMouseDown, 40, 50));
  sim.events().postHid(marked(input::kLeftMouseUp, 40, 50));
  sim.sleep(1);
  const std::string mark = std::to_string(kMark);
  // A listen-only tap does not hold the event: the application has pressed by the time it looks.
  EXPECT_EQ(watcher.seen, (std::vector<std::string>{"1 mark=" + mark + " pid=501 label=pressed",
                                                   "2 mark=" + mark + " pid=501 label=pressed"}));
  EXPECT_EQ(received(sim, 501), (std::vector<std::string>{"1@40,50 hid", "2@40,50 hid"}));
  auto& state = sim.inputState();
  EXPECT_EQ(state.counter(SourceState::kCombinedSession, input::kLeftMouseDown), 1u);
  EXPECT_EQ(state.secondsSinceLastEvent(SourceState::kCombinedSession, input::kAnyInput), 1.0);
  // The HID system state holds the user's hands only.
  EXPECT_EQ(state.counter(SourceState::kHidSystem, input::kLeftMouseDown), 0u);
  EXPECT_EQ(state.secondsSinceLastEvent(SourceState::kHidSystem, input::kAnyInput), sim.runtime().uptime());
  EXPECT_EQ(sim.events().emptyEvent(nullptr)->location, (ax::Point{40, 50}));
}

TEST(SimRouting, APostToAProcessReachesOnlyItAndTheTapsOnlyWhenTheSceneSaysSo) {
  for (bool seen : {false, true}) {
    Sim sim(scene("", seen ? R"({"tapsSeeProcessPosts": true})" : "{}"));
    Watcher watcher(sim, TapMode::kListenOnly, kButtons);
    const ax::Point pointer = sim.events().emptyEvent(nullptr)->location;
    // The back application's button lies under the front window; the events name its window.
    for (uint32_t type : {input::kLeftMouseDown, input::kLeftMouseUp}) {
      Event e = marked(type, 340, 270);
      e.setInteger(input::kWindowUnderPointer, 21);
      sim.events().postToProcess(502, e);
    }
    sim.sleep(1);
    EXPECT_EQ(received(sim, 502), (std::vector<std::string>{"1@340,270 process", "2@340,270 process"})) << seen;
    EXPECT_TRUE(received(sim, 501).empty()) << seen;
    EXPECT_EQ(value(sim, "back.label"), "pressed") << seen;
    const std::string mark = std::to_string(kMark);
    std::vector<std::string> expected;
    if (seen) expected = {"1 mark=" + mark + " pid=502 label=idle", "2 mark=" + mark + " pid=502 label=idle"};
    EXPECT_EQ(watcher.seen, expected) << seen;
    for (SourceState s : {SourceState::kHidSystem, SourceState::kCombinedSession})
      EXPECT_EQ(sim.inputState().counter(s, input::kAnyInput), 0u) << seen;
    EXPECT_EQ(sim.events().emptyEvent(nullptr)->location, pointer) << seen;
    // The back application stays behind.
    EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 501) << seen;
  }
}

TEST(SimRouting, AUserClickPlacedByATriggerLandsBetweenTwoPostsToTheProcess) {
  Sim sim(scene(R"({"on": {"posted": 502, "n": 2}, "click": {"at": [600, 400]}})"));
  for (uint32_t type : {input::kMouseMoved, input::kMouseMoved, input::kMouseMoved}) {
    Event e = marked(type, 650, 450);
    e.setInteger(input::kWindowUnderPointer, 21);
    sim.events().postToProcess(502, e);
  }
  EXPECT_EQ(received(sim, 502), (std::vector<std::string>{"5@650,450 process", "5@650,450 process",
                                                         "5@600,400 user", "1@600,400 user", "2@600,400 user",
                                                         "5@650,450 process"}));
  // The user's click brought the back application forward.
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 502);
}

TEST(SimRouting, KeysGoToTheFrontApplicationAndCommandTabToTheSystem) {
  Sim sim(scene(R"({"at": 1, "key": {"code": 48, "modifiers": ["command"]}},
                   {"at": 2, "key": {"code": 0, "text": "a"}})"));
  Watcher watcher(sim, TapMode::kListenOnly, input::maskOf({input::kKeyDown, input::kFlagsChanged}));
  sim.sleep(3);
  // The taps saw the command key go down, the tab, the command key go up and the a; the system
  // took the tab and switched applications, so the release of the command key and the a went to
  // the new front application. Keys lie where the pointer is: in the middle of the display.
  EXPECT_EQ(watcher.seen.size(), 4u);
  EXPECT_EQ(received(sim, 501), (std::vector<std::string>{"12@960,540 user"}));
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 502);
  EXPECT_EQ(received(sim, 502), (std::vector<std::string>{"12@960,540 user", "10@960,540 user", "11@960,540 user"}));
  EXPECT_EQ(sim.inputState().counter(SourceState::kHidSystem, input::kKeyDown), 2u);
}

TEST(SimRouting, AnActiveTapDropsAnEventBeforeOlderTapsAndTheApplicationSeeIt) {
  Sim sim(scene(R"({"at": 1, "click": {"at": [40, 50]}})"));
  Watcher older(sim, TapMode::kListenOnly, kButtons);
  Watcher dropper(sim, TapMode::kActive, kButtons, [](const Event& e) { return e.type != input::kLeftMouseUp; });
  Watcher newer(sim, TapMode::kListenOnly, kButtons);
  sim.sleep(2);
  EXPECT_EQ(newer.seen.size(), 2u);
  EXPECT_EQ(dropper.seen.size(), 2u);
  EXPECT_EQ(older.seen, (std::vector<std::string>{"1 mark=0 pid=501 label=idle"}));
  EXPECT_EQ(received(sim, 501), (std::vector<std::string>{"5@40,50 user", "1@40,50 user"}));
  // No release, no press.
  EXPECT_EQ(value(sim, "label"), "idle");
}

TEST(SimRouting, EventsLeaveAnActiveTapInTheOrderTheyCame) {
  // A tap that holds the first event while more arrive: the router keeps them queued behind it.
  Sim sim(scene(R"({"at": 1, "click": {"at": [40, 50], "count": 2}})"));
  Watcher slow(sim, TapMode::kActive, kButtons, [&sim](const Event&) {
    sim.sleep(0.5);
    return true;
  });
  sim.sleep(5);
  EXPECT_EQ(received(sim, 501), (std::vector<std::string>{"5@40,50 user", "1@40,50 user", "2@40,50 user",
                                                         "1@40,50 user", "2@40,50 user"}));
  const auto log = sim.desktop().delivered(501);
  std::vector<double> times;
  for (const Delivered& d : log) times.push_back(d.t);
  EXPECT_EQ(times, (std::vector<double>{1.0, 1.5, 2.0, 2.5, 3.0}));
  std::vector<int64_t> clicks;
  for (const Delivered& d : log) clicks.push_back(d.event.integer(input::kMouseClickState));
  EXPECT_EQ(clicks, (std::vector<int64_t>{0, 1, 1, 2, 2}));
}

TEST(SimTaps, TheSystemTurnsTapsOffWithANoticeAndTheyComeBackWhenEnabled) {
  for (const char* why : {"timeout", "userInput"}) {
    Sim sim(scene(std::string(R"({"at": 1, "disableTaps": ")") + why + R"("},
                     {"at": 2, "click": {"at": [40, 50]}},
                     {"at": 4, "click": {"at": [40, 50]}})"));
    Watcher watcher(sim, TapMode::kActive, kButtons);
    sim.sleep(1.5);
    const uint32_t notice = std::string(why) == "timeout" ? input::kTapDisabledByTimeout : input::kTapDisabledByUserInput;
    EXPECT_EQ(watcher.seen, (std::vector<std::string>{std::to_string(notice) + " mark=0 pid=0 label=idle"})) << why;
    EXPECT_FALSE(watcher.tap->enabled()) << why;
    sim.sleep(1);
    EXPECT_EQ(watcher.seen.size(), 1u) << why;  // the click at 2 s passed it by
    watcher.tap->enable(true);
    sim.sleep(2);
    EXPECT_EQ(watcher.seen.size(), 3u) << why;
    EXPECT_EQ(received(sim, 501).size(), 5u) << why;
  }
}

TEST(SimTaps, ATapTurnedOffOrRemovedWhileItHoldsAnEventLetsItGo) {
  for (bool remove : {false, true}) {
    Sim sim(scene(R"({"at": 1, "click": {"at": [40, 50], "only": "down"}})"));
    auto& rt = sim.runtime();
    // A tap on the main thread's run loop, which nothing turns: it holds the event for ever.
    auto tap = sim.taps().createSessionTap(TapMode::kActive, kButtons, rt.mainLoop(), [](uint32_t, const Event&) {
      ADD_FAILURE() << "the main loop never ran";
      return false;
    });
    sim.sleep(2);
    EXPECT_EQ(received(sim, 501), (std::vector<std::string>{"5@40,50 user"}));
    if (remove) {
      tap.reset();
    } else {
      tap->enable(false);
    }
    EXPECT_EQ(received(sim, 501), (std::vector<std::string>{"5@40,50 user", "1@40,50 user"})) << remove;
  }
}

TEST(SimTaps, ASceneCanRefuseEitherKindOfTap) {
  struct Case {
    const char* taps;
    bool active, listenOnly;
  } cases[] = {{"{}", true, true},
               {R"({"active": false})", false, true},
               {R"({"listenOnly": false})", true, false},
               {R"({"active": false, "listenOnly": false})", false, false}};
  for (const Case& c : cases) {
    Sim sim(scene("", std::string(R"({"taps": )") + c.taps + "}"));
    auto& loop = sim.runtime().mainLoop();
    auto ignore = [](uint32_t, const Event&) { return true; };
    EXPECT_EQ(sim.taps().createSessionTap(TapMode::kActive, kButtons, loop, ignore) != nullptr, c.active) << c.taps;
    EXPECT_EQ(sim.taps().createSessionTap(TapMode::kListenOnly, kButtons, loop, ignore) != nullptr, c.listenOnly)
        << c.taps;
  }
}

TEST(SimEvents, MakersFillTheFieldsTheirCallersRead) {
  Sim sim(scene());
  auto& ev = sim.events();
  sim.sleep(0.5);
  const uint64_t now = uint64_t(sim.runtime().uptime() * 1e9);
  const auto hid = ev.source(SourceState::kHidSystem);
  ASSERT_TRUE(hid);

  auto key = ev.keyEvent(&*hid, 36, true);
  EXPECT_EQ(key->type, input::kKeyDown);
  EXPECT_EQ(key->integer(input::kKeyboardKeyCode), 36);
  EXPECT_EQ(key->integer(input::kSourceStateId), 1);
  EXPECT_EQ(key->location, (ax::Point{960, 540}));  // where the pointer is
  EXPECT_EQ(key->timestamp, now);
  EXPECT_EQ(ev.keyEvent(nullptr, 36, false)->type, input::kKeyUp);
  EXPECT_EQ(ev.keyEvent(nullptr, 36, false)->integer(input::kSourceStateId), 0);

  auto other = ev.mouseEvent(nullptr, input::kOtherMouseDown, {5, 6}, 2);
  EXPECT_EQ(other->location, (ax::Point{5, 6}));
  EXPECT_EQ(other->integer(input::kMouseButtonNumber), 2);
  EXPECT_EQ(other->integer(input::kMouseClickState), 1);

  auto window = ev.windowMouseEvent(input::kRightMouseDown, {340, 270}, 0, 0, 21, 7, 2, 1.0);
  EXPECT_EQ(window->windowNumber, 21u);
  EXPECT_EQ(window->integer(input::kMouseEventNumber), 7);
  EXPECT_EQ(window->integer(input::kMouseClickState), 2);
  EXPECT_EQ(window->real(input::kMousePressure), 1.0);
  EXPECT_EQ(window->timestamp, 0u);

  auto activation = ev.applicationEvent(input::kApplicationKitDefined, {0, 0}, 0xc0000, 0, 11, input::kActivated, 3, 4);
  EXPECT_EQ(activation->flags, 0xc0000u);
  EXPECT_EQ(activation->windowNumber, 11u);
  EXPECT_EQ(activation->subtype, input::kActivated);
  EXPECT_EQ(activation->data1, 3);
  EXPECT_EQ(activation->data2, 4);
}

TEST(SimEvents, AWheelEventCarriesLinesFixedPointLinesAndPoints) {
  Sim sim(scene());
  struct Case {
    input::ScrollUnit unit;
    uint32_t count;
    int32_t wheel1, wheel2;
    int64_t lines1, lines2, fixed2, continuous;
    double points1, points2;
  } cases[] = {
      {input::ScrollUnit::kLine, 1, 3, -5, 3, 0, 0, 0, 30, 0},  // one wheel: the second is not read
      {input::ScrollUnit::kLine, 2, 0, -3, 0, -3, -3 * 65536, 0, 0, -30},
      {input::ScrollUnit::kPixel, 2, 25, -40, 2, -4, -4 * 65536, 1, 25, -40},
  };
  for (const Case& c : cases) {
    auto e = sim.events().scrollEvent(nullptr, c.unit, c.count, c.wheel1, c.wheel2, 0);
    EXPECT_EQ(e->type, input::kScrollWheel);
    EXPECT_EQ(e->integer(input::kScrollDeltaAxis1), c.lines1) << c.count << c.wheel2;
    EXPECT_EQ(e->integer(input::kScrollDeltaAxis2), c.lines2) << c.count << c.wheel2;
    EXPECT_EQ(e->integer(input::kScrollFixedDeltaAxis2), c.fixed2) << c.count << c.wheel2;
    EXPECT_EQ(e->real(input::kScrollPointDeltaAxis1), c.points1) << c.count << c.wheel2;
    EXPECT_EQ(e->real(input::kScrollPointDeltaAxis2), c.points2) << c.count << c.wheel2;
    EXPECT_EQ(e->integer(input::kScrollIsContinuous), c.continuous) << c.count << c.wheel2;
  }
}

TEST(SimEvents, EachMakerFailsAtTheCallsTheSceneNames) {
  Sim sim(scene("", R"({"fail": {"key": [2, 3], "focus": [1], "source": [1], "windowMouse": [2], "empty": [1]}})"));
  auto& ev = sim.events();
  std::vector<bool> keys;
  for (int i = 0; i < 4; ++i) keys.push_back(ev.keyEvent(nullptr, 0, true).has_value());
  EXPECT_EQ(keys, (std::vector<bool>{true, false, false, true}));
  // Type 21 and type 13 count apart, though both come from the same maker.
  EXPECT_FALSE(ev.applicationEvent(input::kWindowFocus, {}, 0, 0, 0, input::kFocus, 0, 0));
  EXPECT_TRUE(ev.applicationEvent(input::kApplicationKitDefined, {}, 0, 0, 0, input::kActivated, 0, 0));
  EXPECT_TRUE(ev.applicationEvent(input::kWindowFocus, {}, 0, 0, 0, input::kFocus, 0, 0));
  EXPECT_FALSE(ev.source(SourceState::kPrivate));
  EXPECT_TRUE(ev.source(SourceState::kPrivate));
  EXPECT_TRUE(ev.windowMouseEvent(input::kLeftMouseDown, {}, 0, 0, 11, 1, 1, 1));
  EXPECT_FALSE(ev.windowMouseEvent(input::kLeftMouseDown, {}, 0, 0, 11, 2, 1, 1));
  EXPECT_FALSE(ev.emptyEvent(nullptr));
  EXPECT_TRUE(ev.emptyEvent(nullptr));
  // Makers the scene names nowhere never fail.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ev.mouseEvent(nullptr, input::kMouseMoved, {}, 0));
}

TEST(SimEvents, TheWindowLocationSetterIsThereUnlessTheSceneLeavesItOut) {
  for (bool present : {true, false}) {
    Sim sim(scene("", present ? "{}" : R"({"windowLocationSetter": false})"));
    auto e = sim.events().mouseEvent(nullptr, input::kLeftMouseDown, {340, 270}, 0);
    EXPECT_EQ(sim.events().hasWindowLocationSetter(), present);
    sim.events().setWindowLocation(*e, {40, 70});
    EXPECT_EQ(e->windowLocation, present ? std::optional(ax::Point{40, 70}) : std::nullopt);
  }
}

TEST(SimEvents, WarpMovesThePointerWithoutAnEvent) {
  Sim sim(scene());
  sim.events().warp({12, 34});
  EXPECT_EQ(sim.events().emptyEvent(nullptr)->location, (ax::Point{12, 34}));
  EXPECT_EQ(sim.events().keyEvent(nullptr, 0, true)->location, (ax::Point{12, 34}));
  EXPECT_EQ(sim.inputState().counter(SourceState::kCombinedSession, input::kAnyInput), 0u);
  EXPECT_TRUE(received(sim, 501).empty());
}

TEST(SimEvents, FieldsHoldIntegersAndDoublesAndReadAsEither) {
  Event e;
  e.setInteger(input::kSourceUserData, kMark);
  e.setReal(input::kScrollPointDeltaAxis1, -2.75);
  e.setInteger(input::kMouseClickState, 2);
  e.setInteger(input::kMouseClickState, 3);  // replaced, not added
  EXPECT_EQ(e.integer(input::kSourceUserData), kMark);
  EXPECT_EQ(e.real(input::kMouseClickState), 3.0);
  EXPECT_EQ(e.integer(input::kScrollPointDeltaAxis1), -2);
  EXPECT_EQ(e.real(input::kScrollPointDeltaAxis1), -2.75);
  EXPECT_EQ(e.integer(input::kWindowUnderPointer), 0);
  std::vector<uint32_t> numbers;
  for (const auto& f : e.fields()) numbers.push_back(f.field);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 42, 96}));
}

TEST(SimState, ButtonsAndModifiersHeldByTheUserShowInTheDeviceState) {
  Sim sim(scene(R"({"at": 1, "key": {"code": 55, "only": "down"}},
                   {"at": 1, "click": {"at": [40, 50], "button": "right", "only": "down"}},
                   {"at": 2, "click": {"at": [40, 50], "button": "right", "only": "up"}},
                   {"at": 3, "key": {"code": 55, "only": "up"}})"));
  auto& state = sim.inputState();
  auto held = [&](SourceState s) {
    return std::to_string(state.buttonDown(s, input::kLeftButton)) +
           std::to_string(state.buttonDown(s, input::kRightButton)) + " " + std::to_string(state.modifierFlags(s));
  };
  sim.sleep(1.5);
  EXPECT_EQ(held(SourceState::kHidSystem), "01 " + std::to_string(input::kCommand));
  EXPECT_EQ(held(SourceState::kCombinedSession), "01 " + std::to_string(input::kCommand));
  EXPECT_EQ(held(SourceState::kPrivate), "00 0");
  EXPECT_EQ(state.counter(SourceState::kHidSystem, input::kRightMouseDown), 1u);
  EXPECT_EQ(state.counter(SourceState::kHidSystem, input::kFlagsChanged), 1u);
  EXPECT_EQ(state.secondsSinceLastEvent(SourceState::kHidSystem, input::kRightMouseDown), 0.5);
  // A private state has seen nothing since the system started.
  EXPECT_EQ(state.counter(SourceState::kPrivate, input::kAnyInput), 0u);
  EXPECT_EQ(state.secondsSinceLastEvent(SourceState::kPrivate, input::kAnyInput), sim.runtime().uptime());
  sim.sleep(1);
  EXPECT_EQ(held(SourceState::kHidSystem), "00 " + std::to_string(input::kCommand));
  sim.sleep(1);
  EXPECT_EQ(held(SourceState::kHidSystem), "00 0");
  // The command key went down first, then the pointer moved and the button went down with it held.
  const auto log = sim.desktop().delivered(501);
  ASSERT_EQ(received(sim, 501), (std::vector<std::string>{"12@960,540 user", "5@40,50 user", "3@40,50 user",
                                                         "4@40,50 user", "12@40,50 user"}));
  EXPECT_EQ(log[2].event.flags, input::kCommand);
  EXPECT_EQ(log[2].event.integer(input::kMouseButtonNumber), 1);
  EXPECT_EQ(log[4].event.flags, 0u);
}

TEST(SimState, MovingWithAButtonHeldDragsAndTheDragGoesToTheApplicationThatTookThePress) {
  Sim sim(scene(R"({"at": 1, "click": {"at": [600, 400], "only": "down"}},
                   {"at": 2, "move": [100, 100]},
                   {"at": 3, "click": {"at": [100, 100], "only": "up"}},
                   {"at": 4, "move": [120, 100]})"));
  sim.sleep(5);
  // Over the front window, the drag and the release still go to the back application.
  EXPECT_EQ(received(sim, 502), (std::vector<std::string>{"5@600,400 user", "1@600,400 user", "6@100,100 user",
                                                         "2@100,100 user"}));
  EXPECT_EQ(received(sim, 501), (std::vector<std::string>{"5@120,100 user"}));
  const auto drag = sim.desktop().delivered(502)[2].event;
  EXPECT_EQ(drag.real(input::kMouseDeltaX), -500.0);
  EXPECT_EQ(drag.real(input::kMouseDeltaY), -300.0);
}

TEST(SimJournal, TheUsersChangeComesFirstThenTheEventsDeliveredThenWhatTheyDid) {
  Sim sim(scene(R"({"at": 1, "click": {"at": [40, 50]}})"));
  sim.sleep(2);
  auto e = sim.events().windowMouseEvent(input::kMouseMoved, {650, 450}, 0, 0, 21, 5, 0, 1.0);
  e->setInteger(input::kSourceUserData, kMark);
  e->setInteger(input::kWindowUnderPointer, 21);
  sim.events().setWindowLocation(*e, {350, 250});
  sim.events().postToProcess(502, *e);
  // Keys sorted as the journal writes them: the parse of the expected text compares deeply.
  EXPECT_EQ(sim.desktop().journal(), Json::parse(R"([
    {"by": "timeline", "click": {"at": [40, 50]}, "t": 1},
    {"by": "input", "t": 1, "delivered": {"pid": 501, "route": "user", "type": 5, "at": [40, 50],
     "time": 100001000000000, "fields": {"4": -920.0, "5": -490.0, "40": 501}}},
    {"by": "input", "t": 1, "delivered": {"pid": 501, "route": "user", "type": 1, "at": [40, 50],
     "time": 100001000000000, "fields": {"1": 1, "3": 0, "40": 501}}},
    {"by": "input", "t": 1, "delivered": {"pid": 501, "route": "user", "type": 2, "at": [40, 50],
     "time": 100001000000000, "fields": {"1": 1, "3": 0, "40": 501}}},
    {"by": "reaction", "t": 1, "set": {"element": "label", "attribute": "AXValue", "value": "pressed"}},
    {"by": "input", "t": 2, "delivered": {"pid": 502, "route": "process", "type": 5, "at": [650, 450],
     "window": 21, "windowAt": [350, 250],
     "fields": {"0": 5, "1": 0, "2": 1.0, "40": 502, "42": 127961947859310, "91": 21}}}])"));
}

}  // namespace sim_input_test
