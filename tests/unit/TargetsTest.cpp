// The target application and its windows on the simulated desktop: which instance runs, how a
// Chromium-based process is switched on, which windows are listed and remembered, and which window
// an op works on.
#include "main/Targets.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Fail.h"
#include "main/Sharing.h"
#include "main/Text.h"

namespace tavrin {
namespace targets_test {

using platform::Json;
using simtest::failure;
using platform::RunningApp;
using platform::ax::Element;
using platform::ax::Value;
using simtest::Call;
using simtest::Change;

// "notes" (701) has windows titled to tell the exact pass from containment, a minimised one, a
// sharing indicator and an untitled one; "twin" runs twice, the second instance active; "choice"
// (709) has plain windows whose focus and minimised states the tests change, and one on another
// desktop that is focused from there.
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [
    {"pid": 701, "bundleId": "com.example.notes", "name": "Notes", "windows": [
      {"number": 71, "title": "My Notes", "frame": [0, 0, 400, 300], "tree": {"id": "myNotes"}},
      {"number": 72, "title": "Notes", "frame": [20, 20, 400, 300], "tree": {"id": "notes"}},
      {"number": 73, "title": "Draft", "frame": [40, 40, 400, 300], "minimized": true, "tree": {"id": "draft"}},
      {"number": 74, "title": "Notes sharing", "frame": [0, 0, 40, 20], "layer": 25, "tree": {"id": "indicator",
        "children": [{"role": "AXButton", "title": "WindowSharingSessionButton"}]}},
      {"number": 75, "frame": [60, 60, 400, 300], "tree": {"id": "untitled"}},
      {"number": 76, "title": "회의 메모", "frame": [80, 80, 400, 300], "focused": true, "tree": {"id": "memo"}}]},
    {"pid": 702, "bundleId": "com.example.twin", "name": "Twin"},
    {"pid": 703, "bundleId": "com.example.twin", "name": "Twin", "active": true},
    {"pid": 704, "bundleId": "com.example.empty", "name": "Empty"},
    {"pid": 705, "bundleId": "com.example.browser", "name": "Browser",
     "element": {"settable": ["AXManualAccessibility"], "attributes": {"AXManualAccessibility": false}}},
    {"pid": 706, "bundleId": "com.example.gone", "name": "Gone", "terminated": true},
    {"pid": 707, "bundleId": "com.example.stuck", "name": "Stuck", "hung": true},
    {"pid": 708, "bundleId": "com.example.shared", "name": "Shared", "windows": [
      {"number": 81, "title": "indicator", "frame": [0, 0, 40, 20], "tree": {"id": "one",
        "children": [{"role": "AXButton", "title": "WindowSharingSessionButton"}]}},
      {"number": 82, "title": "WindowSharingSessionButton", "frame": [0, 30, 40, 20], "tree": {"id": "titled"}},
      {"number": 83, "title": "pair", "frame": [0, 60, 40, 20], "tree": {"id": "pair", "children": [
        {"role": "AXButton", "title": "WindowSharingSessionButton"}, {"role": "AXButton", "title": "닫기"}]}},
      {"number": 84, "title": "other", "frame": [0, 90, 40, 20], "tree": {"id": "other",
        "children": [{"role": "AXButton", "title": "닫기"}]}},
      {"number": 85, "title": "nested", "frame": [0, 120, 40, 20], "tree": {"id": "nested",
        "children": [{"role": "AXGroup", "children": [{"role": "AXButton", "title": "WindowSharingSessionButton"}]}]}}]},
    {"pid": 709, "bundleId": "com.example.choice", "name": "Choice", "windows": [
      {"number": 91, "title": "A", "frame": [0, 0, 100, 100], "tree": {"id": "a"}},
      {"number": 92, "title": "B", "frame": [10, 10, 100, 100], "tree": {"id": "b"}},
      {"number": 93, "title": "C", "frame": [20, 20, 100, 100], "tree": {"id": "c"}},
      {"number": 94, "title": "D", "frame": [30, 30, 100, 100], "desktop": 2, "tree": {"id": "d"}}]},
    {"pid": 710, "bundleId": "com.example.accents", "name": "Accents", "windows": [
      {"number": 95, "title": "ᾄ", "frame": [0, 0, 100, 100], "tree": {"id": "greek"}},
      {"number": 96, "title": "Café", "frame": [10, 10, 100, 100], "tree": {"id": "cafe"}}]}
  ]
})";

// The workspace of a machine whose own lists lag behind: it knows no application by bundle or by
// pid, so only the list of every application answers.
class LaggingWorkspace final : public platform::Workspace {
 public:
  explicit LaggingWorkspace(platform::Workspace& inner) : inner_(inner) {}
  int byBundle = 0;
  std::vector<RunningApp> runningApplications() override { return inner_.runningApplications(); }
  std::vector<RunningApp> runningApplications(std::string_view) override {
    ++byBundle;
    return {};
  }
  std::optional<RunningApp> frontmostApplication() override { return inner_.frontmostApplication(); }
  bool accessibilityDisplayShouldReduceMotion() override { return inner_.accessibilityDisplayShouldReduceMotion(); }
  std::optional<RunningApp> application(pid_t) override { return std::nullopt; }
  void observeApplications(std::function<void(const platform::AppNotice&)> c) override {
    inner_.observeApplications(std::move(c));
  }

 private:
  platform::Workspace& inner_;
};

std::vector<pid_t> pids(const std::vector<RunningApp>& apps) {
  std::vector<pid_t> out;
  for (const RunningApp& a : apps) out.push_back(a.pid);
  return out;
}

Target target(std::string bundle) {
  return Target{std::move(bundle)};
}

class TargetsTest : public simtest::ProgramTest {
 protected:
  TargetsTest() : ProgramTest(kScene) {}

  Element app(pid_t pid) { return sim.ax().applicationElement(pid); }
  void set(std::string_view id, const char* attribute, Value value) {
    sim.desktop().apply(Change::set(el(id), attribute, std::move(value)));
  }
};

TEST_F(TargetsTest, AppIsTheActiveInstanceElseTheFirst) {
  auto chosen = [&] {
    const Targets::App a = Targets::app(target("com.example.twin"));
    EXPECT_EQ(a.element, app(a.running.pid));
    return a.running.pid;
  };
  EXPECT_EQ(chosen(), 703);
  sim.desktop().apply(Change::activate(702));
  EXPECT_EQ(chosen(), 702);
  // Neither active now: the first instance that still runs.
  sim.desktop().apply(Change::activate(701));
  EXPECT_EQ(chosen(), 702);
  sim.desktop().apply(Change::quit(702));
  EXPECT_EQ(chosen(), 703);
}

TEST_F(TargetsTest, AppFailsWhenNoInstanceRuns) {
  for (const char* bundle : {"com.example.missing", "com.example.gone", "COM.EXAMPLE.NOTES", "com.example"}) {
    const Fail f = failure([&] { Targets::app(target(bundle)); });
    EXPECT_EQ(f.code, "not_running") << bundle;
    EXPECT_EQ(f.message, "앱이 실행 중이 아니다 — app.launch 로 켜라") << bundle;
    EXPECT_EQ(f.extra, Json::object()) << bundle;
  }
}

TEST_F(TargetsTest, ListedLeavesOutTerminatedApplicationsAfterOneRunLoopTurn) {
  bool delivered = false;
  sim.backend.runtime().mainLoop().perform([&] { delivered = true; });
  EXPECT_EQ(pids(Targets::listed()), (std::vector<pid_t>{701, 702, 703, 704, 705, 707, 708, 709, 710}));
  EXPECT_TRUE(delivered);
  EXPECT_EQ(pids(Targets::running(target("com.example.twin"))), (std::vector<pid_t>{702, 703}));
  EXPECT_TRUE(Targets::running(target("com.example.gone")).empty());
}

TEST_F(TargetsTest, ByPidAsksTheProcessFirst) {
  EXPECT_EQ(Targets::byPid(0), std::nullopt);
  EXPECT_EQ(Targets::byPid(-1), std::nullopt);
  EXPECT_EQ(Targets::byPid(999), std::nullopt);
  ASSERT_TRUE(Targets::byPid(701));
  EXPECT_EQ(Targets::byPid(701)->bundleId, "com.example.notes");
  // The platform still knows a quit process; the caller tells it apart.
  ASSERT_TRUE(Targets::byPid(706));
  EXPECT_TRUE(Targets::byPid(706)->terminated);
}

// When the workspace's own answers lag, the list of every application stands in, with the same
// exact bundle and the same dropping of quit processes.
TEST_F(TargetsTest, LaggingWorkspaceFallsBackToTheListedApplications) {
  LaggingWorkspace lagging(sim.workspace());
  platform::Platform& real = sim.backend.platform();
  platform::Platform p = platform::replaced(real, {.workspace = &lagging});
  platform::Install use(p);
  EXPECT_EQ(pids(Targets::running(target("com.example.twin"))), (std::vector<pid_t>{702, 703}));
  EXPECT_EQ(lagging.byBundle, 1);
  EXPECT_TRUE(Targets::running(target("com.example.TWIN")).empty());
  EXPECT_TRUE(Targets::running(target("com.example.gone")).empty());
  EXPECT_EQ(Targets::app(target("com.example.twin")).running.pid, 703);
  EXPECT_EQ(Targets::byPid(702)->pid, 702);
  EXPECT_EQ(Targets::byPid(706), std::nullopt);
}

TEST_F(TargetsTest, ChromiumIsSwitchedOnAtEveryResolutionAndAskedOnce) {
  const Element browser = app(705), notes = app(701);
  for (int i = 0; i < 3; ++i) Targets::app(target("com.example.browser"));
  EXPECT_EQ(sim.desktop().calls(browser, Call::kSettable, "AXManualAccessibility"), 1);
  EXPECT_EQ(sim.desktop().calls(browser, Call::kSet, "AXManualAccessibility"), 3);
  EXPECT_EQ(sim.ax().copyAttribute(browser, "AXManualAccessibility").value, Value(true));
  EXPECT_TRUE(Targets::isChromium(target("com.example.browser")));
  EXPECT_EQ(sim.desktop().calls(browser, Call::kSet, "AXManualAccessibility"), 4);

  for (int i = 0; i < 2; ++i) Targets::app(target("com.example.notes"));
  EXPECT_EQ(sim.desktop().calls(notes, Call::kSettable, "AXManualAccessibility"), 1);
  EXPECT_EQ(sim.desktop().calls(notes, Call::kSet), 0);
  EXPECT_FALSE(Targets::isChromium(target("com.example.notes")));

  EXPECT_FALSE(Targets::isChromium(target("com.example.missing")));
  EXPECT_EQ(Targets::state().chromium, (std::map<pid_t, bool>{{701, false}, {705, true}}));
}

TEST_F(TargetsTest, TheApplicationElementWaitsThreeSecondsForAHangingApplication) {
  const Targets::App a = Targets::app(target("com.example.stuck"));
  // The settable test of the preparation waited the element's time-out and failed.
  EXPECT_EQ(sim.now(), 3.0);
  EXPECT_FALSE(Targets::isChromium(target("com.example.stuck")));
  EXPECT_EQ(sim.now(), 3.0);  // asked once per process
  EXPECT_TRUE(Targets::windows(a.element).empty());
  EXPECT_EQ(sim.now(), 6.0);
}

TEST_F(TargetsTest, SharingIndicatorsHaveExactlyOneChildTitledAsTheButton) {
  const struct {
    const char* id;
    bool indicator;
  } cases[] = {{"one", true},    {"titled", false}, {"pair", false},
               {"other", false}, {"nested", false}, {"notes", false}};
  for (const auto& c : cases) EXPECT_EQ(Targets::isSharingIndicator(el(c.id)), c.indicator) << c.id;
  EXPECT_EQ(Targets::windows(app(708)),
            (std::vector<Element>{el("titled"), el("pair"), el("other"), el("nested")}));
}

TEST_F(TargetsTest, PickByTitleExactFirstThenContainment) {
  struct Case {
    Json window;
    const char* chosen;
    const char* bundle = "com.example.notes";
  };
  const Case cases[] = {
      {"notes", "notes"},  // exact, though "My Notes" comes first
      {"NOTES", "notes"},
      {" \tNotes\u3000", "notes"},  // spaces and tabs trimmed
      {"my", "myNotes"},
      {"NOTE", "myNotes"},  // the first title that contains it
      {"draft", "draft"},   // a minimised window is still chosen by title
      {"회의", "memo"},
      // The same syllables spelled decomposed (conjoining jamo).
      {"\u1106\u1166\u1106\u1169", "memo"},
      // Another spelling of the title whose marks fold only once taken apart.
      {"\u1F80\u0301", "greek", "com.example.accents"},
      {"CAFE\u0301", "cafe", "com.example.accents"},
      {"   ", "memo"},  // blank: the focused window
      {"", "memo"},
      {Json(nullptr), "memo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Targets::pick(target(c.bundle), {{"window", c.window}}), el(c.chosen)) << c.window.dump();
  }
}

TEST_F(TargetsTest, NotFoundNamesTheTextAndEveryCurrentWindow) {
  struct Case {
    const char* bundle;
    const char* window;
    std::string message;
  };
  const Case cases[] = {
      {"com.example.notes", " xyz ",
       "「xyz」이 든 창이 없다 — 지금 창: 「My Notes」 · 「Notes」 · 「Draft」 · 「」 · 「회의 메모」"},
      // A trailing line feed is part of the text.
      {"com.example.notes", "Notes\n",
       "「Notes\n」이 든 창이 없다 — 지금 창: 「My Notes」 · 「Notes」 · 「Draft」 · 「」 · 「회의 메모」"},
      {"com.example.empty", "xyz", "「xyz」이 든 창이 없다 — 지금 창: (없음)"},
      // Containment takes whole characters: the letter without its accent is not in the title.
      {"com.example.accents", "cafe", "「cafe」이 든 창이 없다 — 지금 창: 「ᾄ」 · 「Café」"},
  };
  for (const Case& c : cases) {
    const Fail f = failure([&] { Targets::pickMaybe(target(c.bundle), {{"window", c.window}}); });
    EXPECT_EQ(f.code, "not_found") << c.window;
    EXPECT_EQ(f.message, c.message) << c.window;
    EXPECT_EQ(f.extra, Json::object()) << c.window;
  }
}

// The applications' titles are quoted as one excerpt: 200 characters of the list at the most, cut
// inside one long title or across many.
TEST_F(TargetsTest, NotFoundQuotesAnExcerptOfTheTitles) {
  auto times = [](const std::string& piece, size_t n) {
    return join(std::vector<std::string>(n, piece), "");
  };
  const std::string start = "「xyz」이 든 창이 없다 — 지금 창: ";
  auto message = [&] {
    return failure([&] { Targets::pickMaybe(target("com.example.notes"), {{"window", "xyz"}}); }).message;
  };
  set("myNotes", "AXTitle", Value(times("가", 300)));
  EXPECT_EQ(message(), start + "「" + times("가", 199) + "…");
  // Five titles of 60 characters, the untitled window's among them: 「, 60, 」 and " · " make 65
  // characters a title.
  for (const char* id : {"myNotes", "notes", "draft", "untitled", "memo"})
    set(id, "AXTitle", Value(times("a", 60)));
  EXPECT_EQ(message(), start + times("「" + times("a", 60) + "」 · ", 3) + "「" + times("a", 4) + "…");
}

// Without a title: the focused window, else the main one, else the first unminimised, else the
// first; only windows the application lists count.
TEST_F(TargetsTest, PickFallsBackOnFocusMainAndUnminimised) {
  struct Case {
    std::set<std::string> minimised;
    std::optional<const char*> focused, main;
    const char* chosen;
  };
  const Case cases[] = {
      {{}, "b", "c", "b"},
      {{"b"}, "b", "c", "c"},
      {{"b", "c"}, "b", "c", "a"},
      {{"a", "b"}, "b", "c", "c"},
      {{"a", "b", "c"}, "b", "c", "a"},  // all minimised: the first anyway
      {{}, std::nullopt, std::nullopt, "a"},
      {{"a"}, std::nullopt, "c", "c"},
      {{"a"}, std::nullopt, std::nullopt, "b"},
      {{}, "d", "c", "c"},  // focused on another desktop, never listed
  };
  for (const Case& c : cases) {
    for (const char* id : {"a", "b", "c", "d"}) {
      set(id, "AXMinimized", c.minimised.contains(id));
      set(id, "AXFocused", false);
      set(id, "AXMain", false);
    }
    if (c.focused) set(*c.focused, "AXFocused", true);
    if (c.main) set(*c.main, "AXMain", true);
    EXPECT_EQ(Targets::pickMaybe(target("com.example.choice"), Json::object()), el(c.chosen)) << c.chosen;
  }
}

TEST_F(TargetsTest, NoWindowAtAll) {
  EXPECT_EQ(Targets::pickMaybe(target("com.example.empty"), Json::object()), std::nullopt);
  const Fail f = failure([&] { Targets::pick(target("com.example.empty"), Json::object()); });
  EXPECT_EQ(f.code, "no_window");
  EXPECT_EQ(f.message, "앞에 열린 창이 없다 — app.launch 로 띄우거나 app.inspect 로 창을 봐라");
  EXPECT_EQ(f.extra, Json::object());
  // Nothing runs: that failure comes first.
  EXPECT_EQ(failure([&] { Targets::pick(target("com.example.gone"), Json::object()); }).code, "not_running");
}

TEST_F(TargetsTest, AStoppedSharingLeaseStopsTheChoice) {
  Sharing::state().lease = "lease-1";
  Sharing::state().blocked = {"lease-1"};
  for (const Json& request : {Json{{"window", "notes"}}, Json::object()}) {
    const Fail f = failure([&] { Targets::pick(target("com.example.notes"), request); });
    EXPECT_EQ(f.code, "sharing_stopped") << request.dump();
  }
  Sharing::state().lease = "lease-2";
  EXPECT_EQ(Targets::pick(target("com.example.notes"), Json::object()), el("memo"));
}

// A desktop of its own per test: "spaces" (720) has a window on each of two desktops and one
// without a number.
constexpr std::string_view kSpaces = R"({
  "version": 1,
  "applications": [
    {"pid": 720, "bundleId": "com.example.spaces", "active": true, "windows": [
      {"number": 101, "title": "Here", "frame": [0, 0, 300, 200], "tree": {"id": "here"}},
      {"title": "Loose", "frame": [500, 500, 100, 100], "tree": {"id": "loose"}},
      {"number": 102, "title": "There", "frame": [0, 0, 300, 200], "desktop": 2, "tree": {"id": "there"}}]}
  ]
})";

class KnownWindowsTest : public simtest::ProgramTest {
 protected:
  KnownWindowsTest() : ProgramTest(kSpaces) {}

  std::vector<Element> windows() { return Targets::windows(sim.ax().applicationElement(720)); }
  std::map<uint32_t, Element> known() { return Targets::state().knownWindows[720]; }
};

TEST_F(KnownWindowsTest, AWindowOnAnotherDesktopStaysListedAndChoosable) {
  EXPECT_EQ(windows(), (std::vector<Element>{el("here"), el("loose")}));
  // Windows without a number are listed but not remembered.
  EXPECT_EQ(known(), (std::map<uint32_t, Element>{{101, el("here")}}));
  // A remembered window that is still reported is taken as reported, not checked again.
  const int numbered = sim.desktop().calls(el("here"), Call::kWindowNumber);
  EXPECT_EQ(windows(), (std::vector<Element>{el("here"), el("loose")}));
  EXPECT_EQ(sim.desktop().calls(el("here"), Call::kWindowNumber), numbered + 1);

  sim.desktop().apply(Change::showDesktop(2));
  EXPECT_EQ(windows(), (std::vector<Element>{el("there"), el("here")}));
  EXPECT_EQ(known(), (std::map<uint32_t, Element>{{101, el("here")}, {102, el("there")}}));
  const Target spaces{"com.example.spaces"};
  EXPECT_EQ(Targets::pick(spaces, {{"window", "here"}}), el("here"));
  try {
    Targets::pick(spaces, {{"window", "nowhere"}});
    ADD_FAILURE() << "found a window";
  } catch (const Fail& f) {
    EXPECT_EQ(f.message, "「nowhere」이 든 창이 없다 — 지금 창: 「There」 · 「Here」");
  }

  // Back again: each window listed once, the one left behind remembered in its turn.
  sim.desktop().apply(Change::showDesktop(1));
  EXPECT_EQ(windows(), (std::vector<Element>{el("here"), el("loose"), el("there")}));
}

// A remembered window leaves the list, and the memory, when it no longer lies on another desktop
// as it was: minimised, its application hidden, or closed.
TEST(KnownWindowsLoss, ARememberedWindowIsDroppedWhenItIsNoLongerThere) {
  enum class What { kMinimised, kHidden, kClosed };
  for (What what : {What::kMinimised, What::kHidden, What::kClosed}) {
    simtest::Installed on(kSpaces);
    simtest::Sim& sim = on.sim;
    const Element app = sim.ax().applicationElement(720), here = sim.el("here"), there = sim.el("there");
    Targets::windows(app);
    sim.desktop().apply(Change::showDesktop(2));
    ASSERT_EQ(Targets::windows(app), (std::vector<Element>{there, here}));
    switch (what) {
      case What::kMinimised:
        sim.desktop().apply(Change::set(here, "AXMinimized", Value(true)));
        break;
      case What::kHidden:
        sim.desktop().apply(Change::set(app, "AXHidden", Value(true)));
        break;
      case What::kClosed:
        sim.desktop().apply(Change::remove(here));
        break;
    }
    const int name = int(what);
    EXPECT_EQ(Targets::windows(app), (std::vector<Element>{there})) << name;
    EXPECT_EQ(Targets::state().knownWindows[720], (std::map<uint32_t, Element>{{102, there}})) << name;
    // Forgotten for good: undoing the change does not bring it back from the other desktop.
    if (what == What::kMinimised) {
      sim.desktop().apply(Change::set(here, "AXMinimized", Value(false)));
      EXPECT_EQ(Targets::windows(app), (std::vector<Element>{there}));
    }
  }
}

// Past 64 processes the memory keeps only those that still run.
TEST(KnownWindowsPruning, PastSixtyFourProcessesOnlyRunningOnesStay) {
  Json apps = Json::array();
  for (pid_t pid = 1001; pid <= 1066; ++pid) apps.push_back({{"pid", pid}});
  const std::string scene = Json{{"version", 1}, {"applications", apps}}.dump();
  simtest::Installed on(scene);
  simtest::Sim& sim = on.sim;
  auto windowsOf = [&](pid_t pid) { Targets::windows(sim.ax().applicationElement(pid)); };
  auto remembered = [] {
    std::set<pid_t> out;
    for (const auto& [pid, windows] : Targets::state().knownWindows) out.insert(pid);
    return out;
  };
  for (pid_t pid = 1001; pid <= 1063; ++pid) windowsOf(pid);
  sim.desktop().apply(Change::quit(1001));
  sim.desktop().apply(Change::set(sim.ax().applicationElement(1002), "AXHidden", Value(true)));
  windowsOf(1064);
  EXPECT_EQ(remembered().size(), 64u);  // not past the bound yet
  EXPECT_TRUE(remembered().contains(1001));
  windowsOf(1065);
  std::set<pid_t> expected;
  for (pid_t pid = 1002; pid <= 1065; ++pid) expected.insert(pid);
  EXPECT_EQ(remembered(), expected);
}

TEST(TargetsWindowOf, TheWindowItselfItsWindowOrItsTopLevelElement) {
  simtest::Installed on(R"({"version": 1, "applications": [{"pid": 5, "windows": [
    {"number": 1, "frame": [0, 0, 100, 100], "tree": {"id": "win", "children": [
      {"id": "button", "role": "AXButton"},
      {"id": "sheetButton", "role": "AXButton", "errors": {"AXWindow": -25205},
       "attributes": {"AXTopLevelUIElement": {"element": "sheet"}}},
      {"id": "loose", "role": "AXButton", "errors": {"AXWindow": -25212, "AXTopLevelUIElement": -25205}},
      {"id": "odd", "role": "AXButton", "attributes": {"AXWindow": "win", "AXTopLevelUIElement": {"element": "sheet"}}},
      {"id": "fake", "role": "AXWindow"},
      {"id": "sheetChild", "role": "AXButton", "attributes": {"AXTopLevelUIElement": {"element": "sheet"}}}]}},
    {"number": 2, "frame": [0, 0, 50, 50], "tree": {"id": "sheet"}}]}]})");
  simtest::Sim& sim = on.sim;
  const struct {
    const char* id;
    std::optional<const char*> window;
  } cases[] = {
      {"win", "win"},          {"button", "win"}, {"sheetButton", "sheet"},
      {"loose", std::nullopt}, {"odd", "sheet"},  // a window attribute holding text is none
      {"fake", "fake"},                           // whatever has the window role is one
      {"sheetChild", "win"},
  };
  for (const auto& c : cases) {
    const std::optional<Element> expected =
        c.window ? std::optional<Element>(sim.el(*c.window)) : std::nullopt;
    EXPECT_EQ(Targets::windowOf(sim.el(c.id)), expected) << c.id;
  }
  EXPECT_EQ(Targets::windowOf(sim.ax().applicationElement(5)), std::nullopt);
}

}  // namespace targets_test
}  // namespace tavrin
