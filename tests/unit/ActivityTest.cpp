// The user-activity monitor and the activity guard: the user's own input through the simulated
// input system, the program's marked posts, attribution from the window sample, reads that mark a
// window as seen, the 2.0 s rest and the title-bar drag exemption.
#include "main/Activity.h"

#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Guard.h"
#include "main/tavrin-mac.h"
#include "platform/sim/Scene.h"

namespace tavrin {
namespace activity_test {

using platform::Json;
namespace input = platform::input;
namespace ax = platform::ax;

// Notes (pid 500) in front: window 7 with a close button in its title bar and a button that
// changes a label, window 9 beside it. Mail (pid 600) behind, its window 8 under 7's lower right.
std::string scene(const std::string& extra = "") {
  return R"({"version": 1, )" + extra + R"("applications": [
    {"pid": 500, "bundleId": "com.example.notes", "active": true, "windows": [
      {"number": 7, "title": "Notes", "frame": [100, 100, 400, 300], "focused": true, "tree": {"id": "notes",
        "attributes": {"AXCloseButton": {"element": "close"}}, "children": [
        {"id": "close", "role": "AXButton", "frame": [110, 105, 14, 14]},
        {"id": "ok", "role": "AXButton", "frame": [120, 200, 80, 24], "actions": {"AXPress": 0},
         "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "label", "attribute": "AXValue", "value": "pressed"}}]}]},
        {"id": "label", "role": "AXStaticText", "frame": [120, 240, 200, 20], "attributes": {"AXValue": "idle"}}]}},
      {"number": 9, "title": "Other", "frame": [600, 100, 300, 200]}]},
    {"pid": 600, "bundleId": "com.example.mail", "windows": [
      {"number": 8, "title": "Mail", "frame": [450, 300, 400, 300]}]},
    {"pid": 700, "bundleId": "com.example.empty"}]})";
}

// A desktop of the scene with the program on it, and the scripted user.
struct Desk : simtest::Installed {
  explicit Desk(const std::string& text = scene()) : Installed(text), parsed(platform::sim::parseScene(text)) {}

  // The scripted user does something; the tap thread then has its turn.
  void user(const std::string& change) {
    sim.desktop().apply(platform::sim::parseChange(Json::parse(change), parsed));
    sim.sleep(0.001);
  }
  // The host looks at `window` through the real "read", or through "shot" when `op` says so.
  void read(const std::string& window = "Notes", const std::string& op = "read") {
    const std::string reply =
        handle(R"({"op":")" + op + R"(","bundle":"com.example.notes","window":")" + window + R"("})");
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply.substr(0, 300);
  }
  // The monitor started by a first request, its tap listening.
  void started() {
    handle(R"({"op":"ping"})");
    sim.sleep(0.001);
  }
  // The guard's failure code, empty when it lets the input through.
  std::string guard(pid_t pid, std::optional<uint32_t> window, bool appWide = false) {
    try {
      Activity::check(pid, window, appWide);
      return "";
    } catch (const Fail& f) {
      EXPECT_EQ(f.message,
                "사용자가 이 대상에 입력했다 — 2초간 입력이 쉰 뒤 app.read로 최신 내용·선택·포커스를 확인해라. "
                "다른 앱의 입력은 기다리지 않는다");
      EXPECT_EQ(f.extra, (Json{{"delivery", ControlPolicy::state().delivery}}));
      return f.code;
    }
  }
  // A read of Notes, then the user's input between requests, right after a sample.
  void readThen(const std::vector<std::string>& changes) {
    started();
    read();
    sim.sleep(3);
    Activity::refresh();
    for (const std::string& c : changes) user(c);
  }
  ax::Element el(std::string_view id) { return sim.el(id); }

  platform::sim::Scene parsed;
};

class ActivityTest : public ::testing::Test, protected Desk {};

input::Event makeEvent(ax::Point at, int64_t targetPid, uint64_t flags = 0, int64_t userData = 0) {
  input::Event e;
  e.location = at;
  e.flags = flags;
  e.setInteger(input::kTargetPid, targetPid);
  if (userData) e.setInteger(input::kSourceUserData, userData);
  return e;
}

TEST_F(ActivityTest, TheTapRecordsEveryUserInputAndNoneOfTheProgramsMarkedPosts) {
  started();
  user(R"({"click": {"at": [150, 210]}})");
  user(R"({"key": {"code": 0, "text": "a"}})");
  user(R"({"scroll": {"at": [300, 250], "vertical": 2}})");
  // The program's own post at the HID tap carries the mark and is dropped; another program's post
  // with some other user data is input like the user's.
  input::Event own = makeEvent({300, 250}, 0, 0, Guard::MARK);
  own.type = input::kLeftMouseDown;
  sim.events().postHid(own);
  input::Event other = makeEvent({300, 250}, 0, 0, Guard::MARK + 1);
  other.type = input::kRightMouseDown;
  sim.events().postHid(other);
  sim.sleep(0.001);
  EXPECT_EQ(Activity::events(), Json::parse(R"([
      {"kind": "click", "pid": 500, "serial": 1, "window": 7},
      {"kind": "key", "pid": 500, "serial": 2, "window": 7},
      {"kind": "scroll", "pid": 500, "serial": 3, "window": 7},
      {"kind": "click", "pid": 500, "serial": 4, "window": 7}])"));
  EXPECT_EQ(Activity::serial(), 4);
  // Listening takes nothing from the user: the application got the click and pressed its button.
  EXPECT_EQ(*sim.ax().copyAttribute(el("label"), "AXValue").value.get<std::string>(), "pressed");
}

TEST_F(ActivityTest, EventsAreAttributedThroughTheSampleOnlyWhileItIsFresh) {
  struct Case {
    const char* name;
    double after;  // seconds after the sample
    uint32_t type;
    ax::Point at;
    int64_t targetPid;
    uint64_t flags;
    Json expected;
  } cases[] = {
      {"two windows: the front one", 0.1, input::kLeftMouseDown, {470, 350}, 0, 0,
       {{"kind", "click"}, {"pid", 500}, {"window", 7}}},
      {"the event's own process wins, the window only when it is that one's", 0.1, input::kLeftMouseDown,
       {470, 350}, 600, 0, {{"kind", "click"}, {"pid", 600}}},
      {"only the back window there", 0.1, input::kScrollWheel, {800, 500}, 0, 0,
       {{"kind", "scroll"}, {"pid", 600}, {"window", 8}}},
      {"a stale sample: the event's own process, no window", 0.3, input::kLeftMouseDown, {300, 250}, 500, 0,
       {{"kind", "click"}, {"pid", 500}}},
      {"a stale sample and no process", 0.3, input::kOtherMouseDown, {300, 250}, 0, 0,
       {{"kind", "click"}, {"pid", 0}}},
      {"a key in the front process: its focused window", 0.1, input::kKeyDown, {0, 0}, 500, 0,
       {{"kind", "key"}, {"pid", 500}, {"window", 7}}},
      {"a key naming another process", 0.1, input::kKeyDown, {0, 0}, 600, 0, {{"kind", "key"}, {"pid", 600}}},
      {"a key naming no process: the front one", 0.1, input::kKeyDown, {0, 0}, 0, 0,
       {{"kind", "key"}, {"pid", 500}, {"window", 7}}},
      {"a late key naming no process", 0.2, input::kKeyDown, {0, 0}, 0, 0, {{"kind", "key"}, {"pid", 0}}},
      {"a click nowhere in the sample", 0.1, input::kRightMouseDown, {1500, 900}, 0, 0,
       {{"kind", "click"}, {"pid", 500}}},
  };
  for (const Case& c : cases) {
    Activity::state() = {};
    Activity::refresh();
    sim.sleep(c.after);
    Activity::record(c.type, makeEvent(c.at, c.targetPid, c.flags));
    Json expected = c.expected;
    expected["serial"] = 1;
    EXPECT_EQ(Activity::events(), Json::array({expected})) << c.name;
  }
}

TEST_F(ActivityTest, ShortcutsAreKeysWithCommandOrControl) {
  Activity::refresh();
  Activity::record(input::kKeyDown, makeEvent({}, 500, input::kShift));
  Activity::record(input::kKeyDown, makeEvent({}, 500, input::kCommand));
  Activity::record(input::kLeftMouseDown, makeEvent({}, 500, input::kControl));
  EXPECT_FALSE(Activity::switched(2));  // a click with Control held is no shortcut
  EXPECT_TRUE(Activity::switched(1));
  Activity::record(input::kKeyDown, makeEvent({}, 500, input::kControl));
  EXPECT_TRUE(Activity::switched(3));
  EXPECT_FALSE(Activity::switched(4));
}

TEST_F(ActivityTest, SixtyFourEntriesAreKeptAndTheSerialCountsOn) {
  for (int i = 0; i < 65; ++i) Activity::record(input::kKeyDown, makeEvent({}, 500));
  const Json entries = Activity::events();
  ASSERT_EQ(entries.size(), 64u);
  EXPECT_EQ(entries.front()["serial"], 2);
  EXPECT_EQ(entries.back()["serial"], 65);
  EXPECT_EQ(Activity::serial(), 65);
}

TEST_F(ActivityTest, AReadCountsAsSeenOnlyTheInputFromBeforeTheRequest) {
  for (int i = 0; i < 12; ++i) Activity::record(input::kKeyDown, makeEvent({}, 500));
  for (int i = 0; i < 3; ++i) Activity::record(input::kKeyDown, makeEvent({}, 600));
  ControlPolicy::state().readStart = 15;
  const ax::Element window = el("notes");
  Activity::note(500, window);
  EXPECT_EQ(Activity::state().observed["500:7"], 12);
  EXPECT_EQ(Activity::state().observed["500:0"], 12);
  // Input that came while the read ran was not seen by it.
  ControlPolicy::state().readStart = 10;
  Activity::note(500, window);
  EXPECT_EQ(Activity::state().observed["500:7"], 10);
  EXPECT_EQ(Activity::state().observed["500:0"], 10);
  EXPECT_FALSE(Activity::state().observed.contains("600:0"));
}

TEST_F(ActivityTest, AReadRemembersTheTitleBarStripBelowTheCloseButton) {
  read();
  const Activity::ObservedWindow& at = Activity::state().positions.at(7);
  EXPECT_EQ(at.frame, (ax::Rect{{100, 100}, {400, 300}}));
  // From 80 points in to 10 before the right edge, down to 6 below the close button.
  EXPECT_EQ(at.titlebar, (ax::Rect{{180, 100}, {310, 25}}));
}

TEST_F(ActivityTest, ACloseButtonAtOrAboveTheTopLeavesNoStrip) {
  // Its bottom 6 points above the window's top: a strip of no height, which no press can be in.
  user(R"({"set": {"element": "close", "attribute": "AXPosition", "value": {"point": [110, 80]}}})");
  read();
  EXPECT_FALSE(Activity::state().positions.contains(7));
  EXPECT_EQ(Activity::state().observed.at("500:7"), 0);
  user(R"({"set": {"element": "close", "attribute": "AXPosition", "value": {"point": [110, 81]}}})");
  read();
  EXPECT_EQ(Activity::state().positions.at(7).titlebar, (ax::Rect{{180, 100}, {310, 1}}));
}

TEST_F(ActivityTest, TheGuardRefusesInputOnAWindowTheUserTouchedSinceItsRead) {
  started();
  read();
  sim.sleep(3);
  EXPECT_EQ(guard(500, 7), "");
  user(R"({"click": {"at": [300, 300]}})");
  EXPECT_EQ(guard(500, 7), "user_activity");
  // Resting is not enough: the window must be read again.
  sim.sleep(2.5);
  EXPECT_EQ(guard(500, 7), "user_activity");
  // The user's input in one application never holds up another.
  EXPECT_EQ(guard(600, 8), "");
  read();
  EXPECT_EQ(guard(500, 7), "");
  // A picture of the window is as good a look at it as a read; a picture of another is not.
  user(R"({"click": {"at": [300, 300]}})");
  sim.sleep(2.5);
  read("Other", "shot");
  EXPECT_EQ(guard(500, 7), "user_activity");
  read("Notes", "shot");
  EXPECT_EQ(guard(500, 7), "");
}

TEST_F(ActivityTest, InputRestsAfterTwoSeconds) {
  started();
  sim.sleep(3);
  user(R"({"click": {"at": [300, 300]}})");
  read();
  EXPECT_EQ(guard(500, 7), "user_activity");
  EXPECT_FALSE(Activity::rested(500, 7, false));
  sim.sleep(1.5);
  EXPECT_EQ(guard(500, 7), "user_activity");
  sim.sleep(0.5);
  EXPECT_TRUE(Activity::rested(500, 7, false));
  EXPECT_EQ(guard(500, 7), "");
}

TEST_F(ActivityTest, WindowsAndAppWide) {
  started();
  read("Notes");
  read("Other");
  sim.sleep(3);
  Activity::refresh();
  user(R"({"click": {"at": [700, 150]}})");  // in window 9
  sim.sleep(2.5);
  EXPECT_EQ(guard(500, 7), "");
  EXPECT_EQ(guard(500, 7, true), "user_activity");
  EXPECT_EQ(guard(500, 9), "user_activity");
  // Without a window the process's last read counts, and any of its input does.
  EXPECT_EQ(guard(500, std::nullopt), "user_activity");
  read("Other");
  EXPECT_EQ(guard(500, std::nullopt), "");
  EXPECT_EQ(guard(500, 9), "");
}

TEST_F(ActivityTest, ADragByTheTitleBarPassesOnceTheButtonIsUp) {
  readThen({R"({"click": {"at": [250, 110], "only": "down"}})", R"({"move": [300, 160]})"});
  // Still held: the user is moving the window.
  EXPECT_EQ(guard(500, 7), "user_activity");
  user(R"({"click": {"at": [300, 160], "only": "up"}})");
  EXPECT_EQ(guard(500, 7), "");
  EXPECT_TRUE(Activity::rested(500, 7, false));
  // The remembered place follows the window.
  const Activity::ObservedWindow& at = Activity::state().positions.at(7);
  EXPECT_EQ(at.frame, (ax::Rect{{150, 150}, {400, 300}}));
  EXPECT_EQ(at.titlebar, (ax::Rect{{230, 150}, {310, 25}}));
  EXPECT_EQ(Activity::state().moved.at(7), 1);
  // Moved again without a read: the strip where it lies now still counts.
  Activity::refresh();
  user(R"({"drag": {"from": [300, 160], "to": [320, 170]}})");
  EXPECT_EQ(guard(500, 7), "");
}

TEST(ActivityDrag, AnythingElseInTheTitleBarBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> changes;
  } cases[] = {
      {"a click that moved nothing", {R"({"click": {"at": [250, 110]}})"}},
      {"a drag that also resized", {R"({"drag": {"from": [250, 110], "to": [300, 160]}})",
                                    R"({"set": {"element": "notes", "attribute": "AXSize", "value": {"size": [401, 300]}}})"}},
      {"a key before the drag", {R"({"key": {"code": 0, "text": "a"}})", R"({"drag": {"from": [250, 110], "to": [300, 160]}})"}},
      {"a drag by the title bar's left end, outside the strip", {R"({"drag": {"from": [150, 110], "to": [200, 160]}})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.readThen(c.changes);
    EXPECT_EQ(desk.guard(500, 7), "user_activity");
  }
  // The same drag alone passes.
  Desk desk;
  desk.readThen({R"({"drag": {"from": [250, 110], "to": [300, 160]}})"});
  EXPECT_EQ(desk.guard(500, 7), "");
}

TEST_F(ActivityTest, TheTapsHistoryStartsOverWhenTheSystemTurnsItOff) {
  started();
  EXPECT_FALSE(Activity::hasHistory());
  sim.sleep(2);
  EXPECT_TRUE(Activity::hasHistory());
  user(R"({"disableTaps": "timeout"})");
  EXPECT_FALSE(Activity::hasHistory());
  // Back on at once: the user's next input is recorded.
  user(R"({"click": {"at": [300, 300]}})");
  EXPECT_EQ(Activity::events().size(), 1u);
  sim.sleep(2);
  EXPECT_TRUE(Activity::hasHistory());
}

TEST(ActivityWithoutTap, TheFrontApplicationAndTheSystemsIdleTimesDecide) {
  Desk desk(scene(R"("input": {"taps": {"listenOnly": false}}, )"));
  desk.started();
  desk.sim.sleep(3);
  EXPECT_FALSE(Activity::hasHistory());
  EXPECT_TRUE(Activity::rested(500, 7, false));
  desk.user(R"({"key": {"code": 0, "text": "a"}})");
  EXPECT_TRUE(Activity::events().empty());
  EXPECT_FALSE(Activity::rested(500, 7, false));
  EXPECT_EQ(desk.guard(500, 7), "user_activity");
  EXPECT_TRUE(Activity::rested(600, 8, false));  // not in front
  desk.sim.sleep(1.9);
  EXPECT_FALSE(Activity::rested(500, 7, false));
  desk.sim.sleep(0.1);
  EXPECT_TRUE(Activity::rested(500, 7, false));
}

TEST_F(ActivityTest, HoldingFollowsTheLastClick) {
  Activity::refresh();
  EXPECT_FALSE(Activity::holding(500, 7, false));
  user(R"({"click": {"at": [300, 300], "only": "down"}})");
  // No click recorded: the held button counts for the front application.
  EXPECT_TRUE(Activity::holding(500, 7, false));
  EXPECT_FALSE(Activity::holding(600, 8, false));
  Activity::record(input::kLeftMouseDown, makeEvent({300, 300}, 0));  // window 7 of 500
  EXPECT_TRUE(Activity::holding(500, 7, false));
  EXPECT_FALSE(Activity::holding(500, 9, false));
  EXPECT_TRUE(Activity::holding(500, 9, true));
  EXPECT_TRUE(Activity::holding(500, std::nullopt, false));
  EXPECT_FALSE(Activity::holding(600, 8, true));
}

TEST_F(ActivityTest, ControlReadyAnswersWhetherTheUsersInputRested) {
  const auto ready = [](const std::string& request) {
    return handle(R"({"id":1,"op":"control-ready")" + request + "}");
  };
  const std::string yes = R"({"id":1,"ok":true,"result":{"ready":true}})";
  const std::string no = R"({"id":1,"ok":true,"result":{"ready":false}})";
  started();
  sim.sleep(3);
  EXPECT_EQ(ready(R"(,"bundle":"com.example.notes")"), yes);
  Activity::refresh();
  user(R"({"click": {"at": [700, 150]}})");  // window 9 of Notes
  EXPECT_EQ(ready(R"(,"bundle":"com.example.notes","window":"Notes")"), yes);
  EXPECT_EQ(ready(R"(,"bundle":"com.example.notes","window":"Notes","appWide":true)"), no);
  EXPECT_EQ(ready(R"(,"bundle":"com.example.notes","window":"Other")"), no);
  sim.sleep(1.9);
  EXPECT_EQ(ready(R"(,"bundle":"com.example.notes","window":"Other")"), no);
  sim.sleep(0.1);
  EXPECT_EQ(ready(R"(,"bundle":"com.example.notes","window":"Other")"), yes);
  // Whatever cannot be found has no input to wait for; only the target itself is required.
  EXPECT_EQ(ready(R"(,"bundle":"com.example.gone")"), yes);
  EXPECT_EQ(ready(R"(,"bundle":"com.example.empty")"), yes);
  EXPECT_EQ(ready(R"(,"bundle":"com.example.notes","window":"Drafts")"), yes);
  EXPECT_EQ(ready(""), R"({"code":"bad_request","error":"bundle(앱의 번들 id)이 필요하다","id":1,"ok":false})");
  sim.desktop().apply(simtest::Change::lock());
  EXPECT_EQ(ready(R"(,"bundle":"com.example.notes")"), no);
}

}  // namespace activity_test
}  // namespace tavrin
