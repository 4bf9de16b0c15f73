// The delivery facts of a request and the memory of refused accessibility methods.
#include "main/ControlPolicy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramFixture.h"
#include "SimFixture.h"
#include "main/Activity.h"
#include "main/Fail.h"
#include "main/Reset.h"
#include "main/Screen.h"
#include "platform/Platform.h"
#include "platform/sim/Scene.h"

namespace control_policy_test {

using platform::Json;
using namespace tavrin;

constexpr std::string_view kScene = R"({"version": 1})";

class ControlPolicyTest : public ::testing::Test {
 protected:
  ControlPolicyTest() { resetComponents(); }
  ~ControlPolicyTest() override { resetComponents(); }

  void identified(const std::string& control) {
    ControlPolicy::state().attempted = true;
    ControlPolicy::state().methodKey = "com.example.memo\n1.0/7\nAXButton||AXGroup|AXPress|save\n" + control;
  }

  simtest::Sim sim{kScene};
  platform::Install install{sim.backend.platform()};
};

TEST_F(ControlPolicyTest, BeginReadsTheActionAndATruncatedObservation) {
  struct Case {
    Json request;
    std::string action;
    int64_t observation;
  } cases[] = {
      {{{"actionId", "a-1"}, {"observation", 3.9}}, "a-1", 3},
      {{{"actionId", 17}, {"observation", "-2.5"}}, "17", -2},
      {{{"observation", true}}, "", 1},
      {Json::object(), "", 0},
      {{{"observation", "nan"}}, "", 0},
      {{{"observation", 1e300}}, "", 0},
      {{{"observation", 9223372036854775808.0}}, "", 0},
      {{{"observation", "0x10"}}, "", 16},
  };
  for (const auto& c : cases) {
    ControlPolicy::state().delivery = "sent";
    ControlPolicy::state().attempted = true;
    ControlPolicy::begin(c.request);
    EXPECT_EQ(ControlPolicy::state().action, c.action) << c.request;
    EXPECT_EQ(ControlPolicy::state().observation, c.observation) << c.request;
    EXPECT_EQ(ControlPolicy::state().delivery, "not_sent");
    EXPECT_FALSE(ControlPolicy::state().attempted);
    EXPECT_EQ(ControlPolicy::state().request, c.request);
  }
}

TEST_F(ControlPolicyTest, DeliveryOnlyMovesTowardsSent) {
  ControlPolicy::begin(Json::object());
  ControlPolicy::uncertain();
  EXPECT_EQ(ControlPolicy::state().delivery, "maybe_sent");
  ControlPolicy::delivered();
  EXPECT_EQ(ControlPolicy::state().delivery, "sent");
  ControlPolicy::uncertain();
  EXPECT_EQ(ControlPolicy::state().delivery, "sent");
}

TEST_F(ControlPolicyTest, AnnotateWritesDeliveryKeysOnlyForAnAction) {
  ControlPolicy::begin({{"observation", 4}});
  ControlPolicy::delivered();
  Json quiet = {{"via", "ax-press"}};
  ControlPolicy::annotate(quiet, true);
  EXPECT_EQ(quiet, (Json{{"via", "ax-press"}}));

  struct Case {
    std::string_view delivery;
    bool failed;
    Json expected;
  } cases[] = {
      {"not_sent", false, {{"actionId", "a"}, {"observation", 4}, {"delivery", "not_sent"}}},
      {"sent", false, {{"actionId", "a"}, {"observation", 4}, {"delivery", "sent"}}},
      {"not_sent",
       true,
       {{"actionId", "a"}, {"observation", 4}, {"delivery", "not_sent"}, {"uncertain", false}}},
      {"maybe_sent",
       true,
       {{"actionId", "a"}, {"observation", 4}, {"delivery", "maybe_sent"}, {"uncertain", true}}},
      {"sent",
       true,
       {{"actionId", "a"}, {"observation", 4}, {"delivery", "maybe_sent"}, {"uncertain", true}}},
  };
  for (const auto& c : cases) {
    ControlPolicy::begin({{"actionId", "a"}, {"observation", 4}});
    ControlPolicy::state().delivery = c.delivery;
    // Keys written here replace what the result or the failure carried.
    Json reply = {{"delivery", "bogus"}, {"observation", "x"}};
    ControlPolicy::annotate(reply, c.failed);
    EXPECT_EQ(reply, c.expected) << c.delivery << (c.failed ? " failed" : " succeeded");
  }
}

TEST_F(ControlPolicyTest, RefusalsCountOnlyAfterAnAnnouncedAttemptOnAnIdentifiedControl) {
  ControlPolicy::begin(Json::object());
  ControlPolicy::reject("ax:AXPress");
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
  ControlPolicy::state().attempted = true;
  ControlPolicy::reject("ax:AXPress");  // no method key: the control has no identifier
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
  EXPECT_TRUE(ControlPolicy::state().unsupported.empty());

  identified("click");
  ControlPolicy::reject("ax:AXPress");
  EXPECT_FALSE(ControlPolicy::supports("ax:AXPress"));
  EXPECT_TRUE(ControlPolicy::supports("ax:AXShowMenu"));
  identified("double-click");
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
  identified("click");
  ControlPolicy::state().attempted = false;
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));  // reading is never refused
}

TEST_F(ControlPolicyTest, ARefusalIsRememberedForSixHundredSeconds) {
  identified("click");
  ControlPolicy::reject("ax:AXPress");
  sim.sleep(599);
  EXPECT_FALSE(ControlPolicy::supports("ax:AXPress"));
  sim.sleep(1);
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
}

TEST_F(ControlPolicyTest, TheOldestRefusalGivesWayPastFiveHundredTwelve) {
  for (int i = 0; i <= 512; ++i) {
    identified("control " + std::to_string(i));
    ControlPolicy::reject("ax:AXPress");
    sim.sleep(0.01);
  }
  EXPECT_EQ(ControlPolicy::state().unsupported.size(), 512u);
  identified("control 0");
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
  for (int i : {1, 256, 512}) {
    identified("control " + std::to_string(i));
    EXPECT_FALSE(ControlPolicy::supports("ax:AXPress")) << i;
  }
}


// Remembers a route for the control under `key` as a successful reply with an effect would.
void worked(const std::string& key, const std::string& via = "ax-press") {
  ControlPolicy::state().methodKey = key;
  Json reply = {{"via", via}, {"verified", true}};
  ControlPolicy::annotate(reply, false);
}

TEST_F(ControlPolicyTest, OnlyABackgroundRouteWithAVisibleEffectIsRemembered) {
  struct Case {
    Json reply;
    bool failed;
    bool remembered;
  } cases[] = {
      {{{"via", "ax-press"}, {"changed", false}}, false, false},
      {{{"via", "ax-press"}, {"verified", true}}, false, true},
      {{{"via", "bg-mouse"}, {"changed", true}}, false, true},
      {{{"via", "bg-keys"}, {"moved", true}}, false, true},
      {{{"via", "ax-value"}, {"closed", true}}, false, true},
      {{{"via", "bg-wheel"}, {"cleared", true}}, false, true},
      {{{"via", "ax-select"}, {"observedApp", nullptr}}, false, true},
      {{{"via", "ax-press"}, {"changed", 1}}, false, false},  // only a true value counts
      {{{"via", "mouse"}, {"changed", true}}, false, false},
      {{{"via", "paste"}, {"changed", true}}, false, false},
      {{{"via", "command"}, {"changed", true}}, false, false},
      {{{"via", "ax-press"}, {"changed", true}}, true, false},
  };
  for (const Case& c : cases) {
    ControlPolicy::state() = {};
    ControlPolicy::begin(Json::object());
    ControlPolicy::state().methodKey = "key";
    Json reply = c.reply;
    ControlPolicy::annotate(reply, c.failed);
    EXPECT_EQ(ControlPolicy::state().methods.contains("key"), c.remembered) << c.reply;
    if (c.remembered) {
      EXPECT_EQ(ControlPolicy::state().methods.at("key").route, c.reply["via"]);
    }
  }
  // Without a method key nothing is remembered, also with an effect.
  ControlPolicy::state() = {};
  ControlPolicy::begin(Json::object());
  Json reply = {{"via", "ax-press"}, {"changed", true}};
  ControlPolicy::annotate(reply, false);
  EXPECT_TRUE(ControlPolicy::state().methods.empty());
}

TEST_F(ControlPolicyTest, PastTheCapTheEntryStoredFirstGoesEvenAtOneInstant) {
  // Every entry stored at one instant: only the order of storing can tell them apart.
  for (int i = 0; i < 512; ++i) worked("k" + std::to_string(i));
  worked("k0");  // stored again: now the newest
  worked("k512");
  auto& methods = ControlPolicy::state().methods;
  EXPECT_EQ(methods.size(), 512u);
  EXPECT_TRUE(methods.contains("k0"));
  EXPECT_FALSE(methods.contains("k1"));
  EXPECT_TRUE(methods.contains("k2"));
  EXPECT_TRUE(methods.contains("k512"));

  ControlPolicy::state().attempted = true;
  for (int i = 0; i < 513; ++i) {
    ControlPolicy::state().methodKey = "k" + std::to_string(i);
    ControlPolicy::reject("ax:AXPress");
  }
  EXPECT_EQ(ControlPolicy::state().unsupported.size(), 512u);
  EXPECT_FALSE(ControlPolicy::state().unsupported.contains("k0\nax:AXPress"));
  EXPECT_TRUE(ControlPolicy::state().unsupported.contains("k1\nax:AXPress"));
}

TEST_F(ControlPolicyTest, TheDeliveryGuardsRefuseOnceSomethingMayHaveArrived) {
  ControlPolicy::begin(Json::object());
  EXPECT_NO_THROW(ControlPolicy::requireUndelivered());
  for (std::string_view state : {"maybe_sent", "sent"}) {
    ControlPolicy::state().delivery = state;
    const Fail f = simtest::failure([] { ControlPolicy::requireUndelivered(); });
    EXPECT_EQ(f.code, "result_pending") << state;
    EXPECT_EQ(f.message, "앞선 입력이 전달됐을 수 있다 — 다른 방식으로 반복하지 말고 app.read로 결과를 확인해라");
    EXPECT_EQ(f.extra, (Json{{"delivery", state}, {"uncertain", true}}));
  }
  const Fail f = simtest::failure([] { ControlPolicy::stale("창이 움직였다"); });
  EXPECT_EQ(f.code, "window_changed");
  EXPECT_EQ(f.message, "창이 움직였다 — 실제 입력으로 전환하지 않았다. app.read로 현재 창을 다시 확인해라");
  EXPECT_EQ(f.extra, (Json{{"delivery", "sent"}}));
}

TEST_F(ControlPolicyTest, APreparationLeavesNoDeliveryTraceUnlessItFails) {
  ControlPolicy::begin(Json::object());
  ControlPolicy::preparation([] {
    ControlPolicy::state().attempted = true;
    ControlPolicy::delivered();
  });
  EXPECT_EQ(ControlPolicy::state().delivery, "not_sent");
  EXPECT_FALSE(ControlPolicy::state().attempted);
  EXPECT_THROW(ControlPolicy::preparation([] {
    ControlPolicy::state().attempted = true;
    ControlPolicy::uncertain();
    throw Fail("not_visible", "x");
  }),
               Fail);
  EXPECT_EQ(ControlPolicy::state().delivery, "maybe_sent");
  EXPECT_TRUE(ControlPolicy::state().attempted);
}

TEST_F(ControlPolicyTest, AForegroundStepNeedsAReason) {
  struct Case {
    Json request;
    std::string need;
    std::optional<std::string> recorded;
    std::string answer;  // the reason, or the failure's code
  } cases[] = {
      {Json::object(), "drag", std::nullopt, "pid_drag_unsupported"},
      {Json::object(), "menu", std::nullopt, "menu_requires_global_focus"},
      {Json::object(), "front", std::nullopt, "explicit_window_presentation"},
      {Json::object(), "paste", std::nullopt, "shared_clipboard"},
      {Json::object(), "script", std::nullopt, "script_uses_global_input"},
      {{{"secret", true}}, "keys", std::nullopt, "secure_ax_unavailable"},
      {{{"secure", 1}}, "keys", std::nullopt, "secure_ax_unavailable"},
      {{{"secret", "true"}}, "keys", std::nullopt, "background_unchecked"},
      {Json::object(), "keys", std::nullopt, "background_unchecked"},
      {Json::object(), "mouse", std::nullopt, "background_unchecked"},
      {Json::object(), "wheel", std::nullopt, "background_unchecked"},
      {Json::object(), "mouse", "target_on_other_desktop", "target_on_other_desktop"},
      {Json::object(), "drag", "shared_clipboard", "shared_clipboard"},
  };
  for (const Case& c : cases) {
    ControlPolicy::begin(c.request);
    if (c.recorded) {
      EXPECT_FALSE(ControlPolicy::unavailable(*c.recorded));
    }
    std::string answer;
    try {
      answer = ControlPolicy::screenReason(c.need);
    } catch (const Fail& f) {
      answer = f.code;
      EXPECT_EQ(f.message, "배경 경로가 불가능하다는 근거가 없어 화면을 빌리지 않았다 — 현재 컨트롤을 다시 읽어라");
      EXPECT_EQ(f.extra, Json::object());
    }
    EXPECT_EQ(answer, c.answer) << c.need << " " << c.request;
  }
  ControlPolicy::begin(Json::object());
  ControlPolicy::unavailable("target_on_other_desktop");
  ControlPolicy::uncertain();
  const Fail f = simtest::failure([] { ControlPolicy::screenReason("drag"); });
  EXPECT_EQ(f.code, "result_pending");
  EXPECT_EQ(f.message, "앞선 입력의 결과가 아직 불명확하다 — 재전송하지 말고 app.read로 확인해라");
  EXPECT_EQ(f.extra, (Json{{"delivery", "maybe_sent"}, {"uncertain", true}}));
}

// Memo (500) in front, its element refusing nothing; Other (600) and Third (700) behind.
constexpr std::string_view kDesk = R"({"version": 1, "applications": [
  {"pid": 500, "bundleId": "com.example.memo", "active": true, "element": {"settable": ["AXFrontmost"]},
   "windows": [{"number": 3, "title": "Memo", "frame": [0, 0, 400, 300], "tree": {"id": "memo", "children": [
    {"id": "group", "role": "AXGroup", "frame": [10, 10, 300, 200], "children": [
      {"id": "save", "role": "AXButton", "frame": [20, 20, 80, 24], "actions": {"AXShowMenu": 0, "AXPress": 0},
       "attributes": {"AXSubrole": "AXToggle", "AXIdentifier": "save"}},
      {"id": "plain", "role": "AXButton", "frame": [20, 60, 80, 24], "actions": {"AXPress": 0}},
      {"id": "blank", "frame": [20, 100, 80, 24], "attributes": {"AXIdentifier": ""}}]}]}}]},
  {"pid": 600, "bundleId": "com.example.other", "windows": [{"number": 4, "title": "Other", "frame": [500, 0, 300, 300]}]},
  {"pid": 700, "bundleId": "com.example.third", "windows": [{"number": 5, "title": "Third", "frame": [900, 0, 300, 300]}]},
  {"pid": 800, "windows": [{"number": 6, "title": "Helper", "frame": [1300, 0, 300, 300]}]}]})";

class ControlIdentityTest : public simtest::ProgramTest {
 protected:
  ControlIdentityTest() : ProgramTest(kDesk) {}
};

TEST_F(ControlIdentityTest, TheControlIsNamedByItsSignatureAndOnlyAnIdentifierGivesItAMemory) {
  struct Case {
    const char* element;  // none: the window as a whole
    std::string operation;
    std::string signature;
    bool keyed;
  } cases[] = {
      {"save", "click", "AXButton|AXToggle|AXGroup|AXPress,AXShowMenu|save", true},
      {"save", "key:cmd+s", "AXButton|AXToggle|AXGroup|AXPress,AXShowMenu|save", true},
      {"plain", "click", "AXButton||AXGroup|AXPress|", false},
      {"blank", "type", "window||AXGroup||", false},
      {nullptr, "scroll:down", "window||||", false},
  };
  for (const Case& c : cases) {
    ControlPolicy::begin({{"bundle", "Com.Example.Memo"}});
    std::optional<platform::ax::Element> element;
    if (c.element) element = el(c.element);
    ControlPolicy::identify(Target{"Com.Example.Memo"}, element, c.operation);
    EXPECT_EQ(ControlPolicy::state().control,
              (Json{{"appVersion", "?/?"}, {"operation", c.operation}, {"signature", c.signature}}));
    if (c.keyed) {
      EXPECT_EQ(ControlPolicy::state().methodKey, "Com.Example.Memo\n?/?\n" + c.signature + "\n" + c.operation);
    } else {
      EXPECT_EQ(ControlPolicy::state().methodKey, std::nullopt) << c.signature;
    }
  }
}

// The version in a control's identity comes from the running application's bundle on disk: each
// of the two numbers as text, "?" for one that is missing, "?/?" for a bundle that does not open.
TEST(ControlAppVersion, IsReadFromTheBundleOfTheRunningApplication) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(::testing::TempDir()) / ("versions-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto bundle = [&](const char* name, const char* info) {
    fs::create_directories(root / name / "Contents" / "Resources");
    if (info) std::ofstream(root / name / "Contents" / "Info.json") << info;
  };
  bundle("Full.app", R"({"CFBundleShortVersionString": "2.1", "CFBundleVersion": 417})");
  bundle("Half.app", R"({"CFBundleShortVersionString": "3.0"})");
  bundle("Bare.app", nullptr);
  fs::create_directories(root / "Shell.app" / "Contents");  // no resources: does not open
  std::string apps;
  int pid = 900;
  for (const char* name : {"Full", "Half", "Bare", "Shell"}) {
    apps += std::string(apps.empty() ? "" : ",") + R"({"pid": )" + std::to_string(pid++) +
            R"(, "bundleId": "com.example.)" + name + R"(", "bundlePath": ")" + name + R"(.app"})";
  }
  simtest::Installed on(R"({"version": 1, "bundles": ")" + root.string() + R"(", "applications": [)" + apps + "]}");
  const std::pair<const char*, const char*> cases[] = {
      {"com.example.Full", "2.1/417"}, {"com.example.Half", "3.0/?"}, {"com.example.Bare", "?/?"},
      {"com.example.Shell", "?/?"},    {"com.example.gone", "?/?"},
  };
  for (const auto& [bundleId, version] : cases) {
    ControlPolicy::begin(Json::object());
    ControlPolicy::identify(Target{bundleId}, std::nullopt, "click");
    ASSERT_TRUE(ControlPolicy::state().control) << bundleId;
    EXPECT_EQ((*ControlPolicy::state().control)["appVersion"], version) << bundleId;
  }
  fs::remove_all(root);
}

TEST_F(ControlIdentityTest, ARouteThatWorkedIsPreferredFor599SecondsNot600) {
  const Target target{"com.example.memo"};
  ControlPolicy::begin(Json::object());
  ControlPolicy::identify(target, el("save"), "click");
  EXPECT_EQ(ControlPolicy::state().preferred, std::nullopt);
  Json reply = {{"via", "bg-mouse"}, {"observedApp", {{"bundle", "x"}}}};
  ControlPolicy::annotate(reply, false);
  sim.sleep(599);
  ControlPolicy::begin(Json::object());
  EXPECT_EQ(ControlPolicy::state().preferred, std::nullopt);
  ControlPolicy::identify(target, el("save"), "double-click");
  EXPECT_EQ(ControlPolicy::state().preferred, std::nullopt);  // another operation
  ControlPolicy::identify(target, el("save"), "click");
  EXPECT_EQ(ControlPolicy::state().preferred, "bg-mouse");
  sim.sleep(1);
  ControlPolicy::begin(Json::object());
  ControlPolicy::identify(target, el("save"), "click");
  EXPECT_EQ(ControlPolicy::state().preferred, std::nullopt);
  EXPECT_EQ(ControlPolicy::state().methods.size(), 1u);  // left in place, ignored
}

// An input to Other (600) brought it forward while Memo (500) was in front at request start.
struct OwnerDesk : simtest::Installed {
  OwnerDesk() : Installed(kDesk), parsed(platform::sim::parseScene(kDesk)) {
    ControlPolicy::begin({{"op", "click"}, {"bundle", "com.example.other"}});
    ControlPolicy::delivered();
    sim.desktop().apply(simtest::Change::activate(600));
  }
  void user(const std::string& change) {
    sim.desktop().apply(platform::sim::parseChange(Json::parse(change), parsed));
  }
  pid_t front() { return sim.workspace().frontmostApplication()->pid; }
  platform::sim::Scene parsed;
};

TEST(ControlPolicyOwner, TheFocusGoesBackOnlyWhenTheInputMovedItAndTheUserDidNothing) {
  struct Case {
    const char* name;
    std::function<void(OwnerDesk&)> then;
    Json reply;
    Json expected;  // the reply afterwards
    pid_t front;
  } cases[] = {
      {"the input moved the focus", [](OwnerDesk&) {}, Json::object(), {{"focusRestored", true}}, 500},
      {"nothing was delivered", [](OwnerDesk&) { ControlPolicy::state().delivery = "not_sent"; }, Json::object(),
       Json::object(), 600},
      {"maybe delivered counts", [](OwnerDesk&) { ControlPolicy::state().delivery = "maybe_sent"; },
       Json::object(), {{"focusRestored", true}}, 500},
      {"a foreground step ran", [](OwnerDesk&) { Screen::state().entered = true; }, Json::object(), Json::object(),
       600},
      {"the owner is still in front", [](OwnerDesk& d) { d.sim.desktop().apply(simtest::Change::activate(500)); },
       Json::object(), Json::object(), 500},
      {"the owner quit", [](OwnerDesk& d) { d.sim.desktop().apply(simtest::Change::quit(500)); }, Json::object(),
       Json::object(), 600},
      {"a third application came forward", [](OwnerDesk& d) { d.sim.desktop().apply(simtest::Change::activate(700)); },
       Json::object(), Json::object(), 700},
      {"the change report named it", [](OwnerDesk& d) { d.sim.desktop().apply(simtest::Change::activate(700)); },
       {{"observedApp", {{"bundle", "com.example.third"}}}},
       {{"observedApp", {{"bundle", "com.example.third"}}}, {"focusRestored", true}},
       500},
      // An identifier that is absent equals a text that is absent, whichever side lacks it.
      {"a process without a bundle and a report without one", [](OwnerDesk& d) { d.sim.desktop().apply(simtest::Change::activate(800)); },
       {{"observedApp", {{"app", "Helper"}}}}, {{"observedApp", {{"app", "Helper"}}}, {"focusRestored", true}}, 500},
      {"the screen is locked", [](OwnerDesk& d) { d.sim.desktop().apply(simtest::Change::lock()); }, Json::object(),
       Json::object(), 600},
      {"the user holds a button", [](OwnerDesk& d) { d.user(R"({"click": {"at": [1500, 900], "only": "down"}})"); },
       Json::object(), Json::object(), 600},
      {"the user clicked", [](OwnerDesk& d) { d.user(R"({"click": {"at": [1500, 900]}})"); }, Json::object(),
       Json::object(), 600},
      // Held since before the request: no click is counted in between, the held button alone says no.
      {"the user has held a button since before the request",
       [](OwnerDesk& d) {
         d.sim.desktop().apply(simtest::Change::activate(500));
         d.user(R"({"click": {"at": [1500, 900], "only": "down"}})");
         ControlPolicy::begin({{"op", "click"}, {"bundle", "com.example.other"}});
         ControlPolicy::delivered();
         d.sim.desktop().apply(simtest::Change::activate(600));
       },
       Json::object(), Json::object(), 600},
      {"the user holds Command", [](OwnerDesk& d) { d.user(R"({"key": {"code": 55, "only": "down"}})"); },
       Json::object(), Json::object(), 600},
      {"the user holds Control", [](OwnerDesk& d) { d.user(R"({"key": {"code": 59, "only": "down"}})"); },
       Json::object(), Json::object(), 600},
      {"the user typed a shortcut",
       [](OwnerDesk&) {
         platform::input::Event e;
         e.flags = platform::input::kCommand;
         e.setInteger(platform::input::kTargetPid, 600);
         Activity::record(platform::input::kKeyDown, e);
       },
       Json::object(), Json::object(), 600},
  };
  for (const Case& c : cases) {
    OwnerDesk desk;
    c.then(desk);
    Json reply = c.reply;
    ControlPolicy::restoreOwner(reply);
    EXPECT_EQ(reply, c.expected) << c.name;
    EXPECT_EQ(desk.front(), c.front) << c.name;
  }
}

}  // namespace control_policy_test
