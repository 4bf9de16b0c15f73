// The window server's list and its filters, the workspace's applications, the session and the
// privacy permissions of the simulated desktop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "SimFixture.h"

namespace sim_window_server_test {

using namespace simtest;
using platform::WindowInfo;

// Stacking: higher layers first, then the active application's windows, then the others in scene
// order. Windows 2 (minimised), 3 (another desktop) and 6 (hidden application) are off screen;
// window 5 is a desktop element; the quit application's window 7 is gone.
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [
    {"pid": 10, "bundleId": "com.example.front", "name": "Front", "bundlePath": "/Applications/Front.app",
     "active": true, "windows": [
      {"number": 1, "title": "One", "frame": [10, 20, 300, 200], "alpha": 0.5},
      {"number": 2, "title": "Two", "frame": [0, 0, 100, 100], "minimized": true},
      {"number": 3, "title": "Three", "frame": [0, 0, 100, 100], "desktop": 2},
      {"number": 4, "title": "Panel", "frame": [0, 0, 50, 50], "layer": 3},
      {"number": 5, "frame": [0, 0, 1000, 800], "layer": -2147483603},
      {"title": "Unnumbered", "frame": [0, 0, 10, 10]}]},
    {"pid": 20, "name": "Hidden", "hidden": true, "windows": [{"number": 6, "frame": [0, 0, 100, 100]}]},
    {"pid": 30, "name": "Gone", "terminated": true, "windows": [{"number": 7, "frame": [0, 0, 100, 100]}]},
    {"pid": 40, "name": "Back", "finishedLaunching": false, "windows": [
      {"number": 8, "frame": [0, 0, 100, 100]}, {"number": 9, "frame": [0, 0, 100, 100]}]}
  ]
})";

std::vector<uint32_t> numbers(const std::vector<WindowInfo>& list) {
  std::vector<uint32_t> out;
  for (const auto& w : list) out.push_back(w.number.value_or(0));
  return out;
}

// Entries that leave out what the window server cannot tell, and layers below 0 that are not
// desktop elements.
TEST(SimWindowServer, EntriesLeaveOutTheUnlistedFieldsAndKeepLayersAboveTheDesktop) {
  Sim sim(R"({"version": 1, "reduceMotion": true, "applications": [{"pid": 10, "windows": [
    {"number": 1, "frame": [1, 2, 3, 4], "unlisted": ["pid", "layer"]},
    {"number": 2, "frame": [1, 2, 3, 4], "unlisted": ["number", "alpha", "bounds"]},
    {"number": 3, "frame": [1, 2, 3, 4], "layer": -20},
    {"number": 4, "frame": [1, 2, 3, 4], "layer": -2147483604},
    {"number": 5, "frame": [1, 2, 3, 4], "layer": -2147483603}]}]})");
  const auto list = sim.windows().windowList(17, 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].number, 1u);
  EXPECT_FALSE(list[0].ownerPid.has_value());
  EXPECT_FALSE(list[0].layer.has_value());
  EXPECT_EQ(list[0].alpha, 1.0);
  EXPECT_EQ(list[0].height, 4.0);
  EXPECT_FALSE(list[1].number.has_value());
  EXPECT_EQ(list[1].ownerPid, 10);
  EXPECT_EQ(list[1].layer, 0);
  EXPECT_FALSE(list[1].alpha.has_value());
  for (const auto& field : {list[1].x, list[1].y, list[1].width, list[1].height}) EXPECT_FALSE(field.has_value());
  EXPECT_EQ(list[2].number, 3u);
  EXPECT_EQ(list[2].layer, -20);
  EXPECT_EQ(numbers(sim.windows().windowList(1, 0)), (std::vector<uint32_t>{1, 0, 3, 5, 4}));
  EXPECT_TRUE(sim.backend.platform().workspace.accessibilityDisplayShouldReduceMotion());
}

TEST(SimWindowServer, MotionIsNotReducedUnlessTheSceneSaysSo) {
  Sim sim(R"({"version": 1})");
  EXPECT_FALSE(sim.backend.platform().workspace.accessibilityDisplayShouldReduceMotion());
}

std::vector<pid_t> pids(const std::vector<platform::RunningApp>& apps) {
  std::vector<pid_t> out;
  for (const auto& a : apps) out.push_back(a.pid);
  return out;
}

TEST(SimWindowServer, WindowListFiltersFrontToBack) {
  Sim sim(kScene);
  struct Case {
    uint32_t options, relativeTo;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {0, 0, {4, 1, 2, 3, 6, 8, 9, 5}},
      {1, 0, {4, 1, 8, 9, 5}},
      {16, 0, {4, 1, 2, 3, 6, 8, 9}},
      {17, 0, {4, 1, 8, 9}},
      {2, 0, {4, 1, 8, 9, 5}},
      {2, 8, {4, 1}},
      {2 | 8, 8, {4, 1, 8}},
      {4, 1, {8, 9, 5}},
      {4 | 16, 1, {8, 9}},
      {2 | 4 | 8, 1, {4, 1, 8, 9, 5}},
      {8, 3, {3}},  // the window itself, on screen or not
      {24, 3, {3}},
      {24, 5, {}},
      {8, 7, {}},  // its application quit
      {8, 99, {}},
      {2, 99, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbers(sim.windows().windowList(c.options, c.relativeTo)), c.expected)
        << "options " << c.options << " relative to " << c.relativeTo;
  }
}

// The list is kept between calls, so every way the windows can change must show in the next one:
// a write, an action and a change of the desktop, each after a list was made.
TEST(SimWindowServer, TheListFollowsEachChangeMadeAfterIt) {
  Sim sim(R"({"version": 1, "applications": [
    {"pid": 10, "active": true, "windows": [
      {"number": 1, "frame": [10, 0, 100, 100], "tree": {"id": "one", "settable": ["AXPosition"]}},
      {"number": 2, "frame": [20, 0, 100, 100], "tree": {"id": "two", "actions": {"AXRaise": 0}}}]},
    {"pid": 20, "windows": [{"number": 3, "frame": [30, 0, 100, 100]}]}]})");
  auto listed = [&] {
    std::vector<std::string> out;
    for (const WindowInfo& w : sim.windows().windowList(platform::kWindowListOnScreenOnly, 0)) {
      out.push_back(std::to_string(*w.number) + "@" + std::to_string(int(*w.x)));
    }
    return out;
  };
  struct Step {
    std::string_view what;
    std::function<void()> change;
    std::vector<std::string> expected;
  };
  const Step steps[] = {
      {"a window moved by a write",
       [&] {
         sim.ax().setAttribute(sim.el("one"), "AXPosition", ax::Point{50, 0});
       },
       {"1@50", "2@20", "3@30"}},
      {"a window raised by its action",
       [&] { sim.ax().performAction(sim.el("two"), "AXRaise"); },
       {"2@20", "1@50", "3@30"}},
      {"an application hidden", [&] { sim.desktop().apply(Change::hide(20)); }, {"2@20", "1@50"}},
      {"an application shown again",
       [&] { sim.desktop().apply(Change::unhide(20)); },
       {"2@20", "1@50", "3@30"}},
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"1@10", "2@20", "3@30"}));
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(listed(), step.expected) << step.what;
  }
}

TEST(SimWindowServer, EntriesCarryTheWindowsFacts) {
  Sim sim(kScene);
  auto list = sim.windows().windowList(platform::kWindowListIncludingWindow, 1);
  ASSERT_EQ(list.size(), 1u);
  const WindowInfo& w = list[0];
  EXPECT_EQ(w.number, 1u);
  EXPECT_EQ(w.ownerPid, 10);
  EXPECT_EQ(w.layer, 0);
  EXPECT_EQ(w.x, 10);
  EXPECT_EQ(w.y, 20);
  EXPECT_EQ(w.width, 300);
  EXPECT_EQ(w.height, 200);
  EXPECT_EQ(w.alpha, 0.5);
  EXPECT_EQ(w.ownerName, "Front");
  EXPECT_EQ(w.name, "One");
  EXPECT_TRUE(w.onScreen);
  auto untitled = sim.windows().windowList(platform::kWindowListIncludingWindow, 5).at(0);
  EXPECT_FALSE(untitled.name.has_value());
  EXPECT_TRUE(untitled.onScreen);
  for (uint32_t off : {2u, 3u, 6u}) {
    EXPECT_FALSE(sim.windows().windowList(platform::kWindowListIncludingWindow, off).at(0).onScreen) << off;
  }
}

TEST(SimWorkspace, ApplicationsInSceneOrderWithTheActiveOneFrontmost) {
  Sim sim(kScene);
  auto& ws = sim.workspace();
  EXPECT_EQ(pids(ws.runningApplications()), (std::vector<pid_t>{10, 20, 30, 40}));
  auto front = ws.frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->pid, 10);
  EXPECT_EQ(front->bundleId, "com.example.front");
  EXPECT_EQ(front->name, "Front");
  EXPECT_EQ(front->bundlePath, "/Applications/Front.app");
  EXPECT_TRUE(front->active);
  auto gone = ws.application(30);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->terminated);
  EXPECT_FALSE(gone->active);
  EXPECT_FALSE(ws.application(40)->finishedLaunching);
  EXPECT_FALSE(ws.application(40)->bundleId.has_value());
  EXPECT_TRUE(ws.application(20)->hidden);
  EXPECT_FALSE(ws.application(99).has_value());
}

TEST(SimWorkspace, ActivationAndQuitChangeTheFrontAndTheStacking) {
  Sim sim(kScene);
  auto& d = sim.desktop();
  d.apply(Change::activate(40));
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 40);
  EXPECT_FALSE(sim.workspace().application(10)->active);
  EXPECT_EQ(numbers(sim.windows().windowList(1, 0)), (std::vector<uint32_t>{4, 8, 9, 1, 5}));
  // Activating a hidden application shows it.
  d.apply(Change::activate(20));
  EXPECT_FALSE(sim.workspace().application(20)->hidden);
  EXPECT_EQ(numbers(sim.windows().windowList(1, 0)), (std::vector<uint32_t>{4, 6, 8, 9, 1, 5}));
  d.apply(Change::quit(20));
  EXPECT_FALSE(sim.workspace().frontmostApplication().has_value());
  EXPECT_TRUE(sim.workspace().application(20)->terminated);
  EXPECT_EQ(pids(sim.workspace().runningApplications()), (std::vector<pid_t>{10, 20, 30, 40}));
  EXPECT_EQ(numbers(sim.windows().windowList(0, 0)), (std::vector<uint32_t>{4, 8, 9, 1, 2, 3, 5}));
  // A quit application does not come back to the front.
  d.apply(Change::activate(20));
  EXPECT_FALSE(sim.workspace().frontmostApplication().has_value());
}

TEST(SimWorkspace, ApplicationsOfOneBundleAsWritten) {
  Sim sim(R"({"version": 1, "applications": [
    {"pid": 1, "bundleId": "com.example.twin"},
    {"pid": 2, "bundleId": "com.example.other"},
    {"pid": 3, "bundleId": "com.example.twin", "terminated": true},
    {"pid": 4},
    {"pid": 5, "bundleId": "com.example.TWIN"},
    {"pid": 6, "bundleId": "com.example.twin"}]})");
  auto& ws = sim.workspace();
  EXPECT_EQ(pids(ws.runningApplications("com.example.twin")), (std::vector<pid_t>{1, 3, 6}));
  EXPECT_EQ(pids(ws.runningApplications("com.example.TWIN")), (std::vector<pid_t>{5}));
  EXPECT_TRUE(ws.runningApplications("com.example").empty());
  EXPECT_TRUE(ws.runningApplications("").empty());
}

// Turning to another desktop takes the windows of the one left off screen and out of their
// applications' windows, while the window server still knows them.
TEST(SimWindowServer, TurningToAnotherDesktop) {
  Sim sim(R"({"version": 1,
    "applications": [{"pid": 10, "active": true, "windows": [
      {"number": 1, "frame": [0, 0, 100, 100], "tree": {"id": "here"}},
      {"number": 2, "frame": [0, 0, 100, 100], "desktop": 2, "tree": {"id": "there"}}]}],
    "timeline": [{"at": 1, "desktop": 2}]})");
  auto windowsOf = [&] { return sim.ax().copyAttribute(sim.ax().applicationElement(10), "AXWindows").value; };
  EXPECT_EQ(numbers(sim.windows().windowList(17, 0)), (std::vector<uint32_t>{1}));
  EXPECT_EQ(windowsOf(), ax::Value(ax::Array{sim.el("here")}));
  sim.sleep(1);
  EXPECT_EQ(numbers(sim.windows().windowList(17, 0)), (std::vector<uint32_t>{2}));
  EXPECT_EQ(numbers(sim.windows().windowList(16, 0)), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(windowsOf(), ax::Value(ax::Array{sim.el("there")}));
  const platform::Json journal = sim.desktop().journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["desktop"], 2);
  EXPECT_EQ(journal[0]["by"], "timeline");
}

// One desktop at a time: a runtime makes the calling thread its main thread.
TEST(SimWindowServer, SessionDictionary) {
  {
    Sim plain(R"({"version": 1})");
    auto s = plain.windows().session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->screenIsLocked, false);
    EXPECT_EQ(s->onConsole, true);
    plain.desktop().apply(Change::lock());
    EXPECT_EQ(plain.windows().session()->screenIsLocked, true);
    plain.desktop().apply(Change::unlock());
    EXPECT_EQ(plain.windows().session()->screenIsLocked, false);
  }
  {
    Sim partial(R"({"version": 1, "session": {"locked": true}})");
    EXPECT_EQ(partial.windows().session()->screenIsLocked, true);
    EXPECT_FALSE(partial.windows().session()->onConsole.has_value());
  }
  {
    Sim none(R"({"version": 1, "session": null})");
    EXPECT_FALSE(none.windows().session().has_value());
  }
}

TEST(SimPermissions, ScreenCaptureRequestsAreCountedAndDoNotGrant) {
  Sim sim(R"({"version": 1, "permissions": {"screenCapture": false, "accessibility": false}})");
  auto& p = sim.permissions();
  EXPECT_FALSE(p.screenCapturePreflight());
  EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0);
  EXPECT_FALSE(p.requestScreenCapture());
  EXPECT_FALSE(p.requestScreenCapture());
  EXPECT_EQ(sim.desktop().screenCaptureRequests(), 2);
  EXPECT_FALSE(sim.ax().isProcessTrusted());
  sim.desktop().apply(Change::grant(platform::sim::Permission::kScreenCapture));
  EXPECT_TRUE(p.screenCapturePreflight());
  EXPECT_FALSE(sim.ax().isProcessTrusted());
  EXPECT_EQ(sim.desktop().screenCaptureRequests(), 2);
}

}  // namespace sim_window_server_test
