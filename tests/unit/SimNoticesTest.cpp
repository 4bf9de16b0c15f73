// What the simulated desktop tells its watchers: accessibility observers per process with their
// source on a run loop, workspace notices of activation and termination on the main run loop,
// launches from the timeline under a new pid, and messaging time-outs kept per made handle.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SimFixture.h"

namespace sim_notices_test {

using namespace simtest;
using ax::Error;

constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [
    {"pid": 501, "bundleId": "com.example.editor", "name": "Editor", "active": true,
     "windows": [
       {"number": 11, "title": "Doc", "frame": [100, 100, 400, 300], "focused": true, "main": true,
        "tree": {"id": "win", "children": [
          {"id": "field", "role": "AXTextField", "frame": [110, 200, 200, 30],
           "attributes": {"AXValue": "a"}, "settable": ["AXValue", "AXFocused"]},
          {"id": "other", "role": "AXTextField", "frame": [110, 240, 200, 30],
           "attributes": {"AXValue": "b"}, "settable": ["AXValue", "AXFocused"]}]}},
       {"number": 12, "title": "Dialog", "frame": [150, 150, 200, 100], "later": true, "tree": {"id": "dialog"}}]},
    {"pid": 502, "bundleId": "com.example.viewer", "name": "Viewer", "observable": false, "latency": 0.3}
  ],
  "installed": [{"bundleId": "com.example.editor", "path": "/Applications/Editor.app", "name": "Editor"}]
})";

using Told = std::vector<std::pair<ax::Element, std::string>>;

// Runs what the main run loop holds now.
void drain(Sim& sim) {
  sim.runtime().mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = false});
}

struct Observed {
  explicit Observed(Sim& sim, pid_t pid = 501) : sim(sim) {
    auto made = sim.ax().createObserver(pid, [this](const ax::Element& e, std::string_view n) {
      told.emplace_back(e, std::string(n));
    });
    EXPECT_EQ(made.error, Error::kSuccess);
    observer = made.value;
  }
  Sim& sim;
  Told told;
  std::shared_ptr<ax::Observer> observer;
};

TEST(SimObservers, TellRegisteredNotificationsOfTheProcessOnTheSourcesLoop) {
  Sim sim(kScene);
  Observed o(sim);
  const ax::Element app = sim.ax().applicationElement(501);
  ASSERT_EQ(o.observer->addNotification(app, "AXValueChanged"), Error::kSuccess);
  ASSERT_EQ(o.observer->addNotification(app, "AXFocusedUIElementChanged"), Error::kSuccess);
  ASSERT_EQ(o.observer->addNotification(app, "AXWindowCreated"), Error::kSuccess);
  EXPECT_EQ(o.observer->addNotification(app, "AXWindowCreated"), Error::kNotificationAlreadyRegistered);

  // Without a source nothing is told, then or later.
  sim.desktop().apply(Change::set(sim.el("field"), "AXValue", "x"));
  drain(sim);
  EXPECT_TRUE(o.told.empty());

  o.observer->addSource(sim.runtime().mainLoop());
  sim.desktop().apply(Change::set(sim.el("field"), "AXValue", "y"));
  EXPECT_TRUE(o.told.empty()) << "told inside the change, not on the loop";
  sim.desktop().apply(Change::set(sim.el("other"), "AXFocused", true));
  // Focusing the element that has the focus already is no change.
  sim.desktop().apply(Change::set(sim.el("other"), "AXFocused", true));
  sim.desktop().apply(Change::add(sim.el("dialog")));
  drain(sim);
  const Told expected{{sim.el("field"), "AXValueChanged"},
                      {sim.el("other"), "AXFocusedUIElementChanged"},
                      {sim.el("dialog"), "AXWindowCreated"}};
  EXPECT_EQ(o.told, expected);

  o.told.clear();
  o.observer->removeSource();
  sim.desktop().apply(Change::set(sim.el("field"), "AXValue", "z"));
  drain(sim);
  EXPECT_TRUE(o.told.empty());
  EXPECT_EQ(sim.desktop().observersMade(), 1);
}

TEST(SimObservers, ANotificationRegisteredOnOneElementOnlyTellsOfThatElement) {
  Sim sim(kScene);
  Observed o(sim);
  ASSERT_EQ(o.observer->addNotification(sim.el("field"), "AXValueChanged"), Error::kSuccess);
  o.observer->addSource(sim.runtime().mainLoop());
  sim.desktop().apply(Change::set(sim.el("other"), "AXValue", "q"));
  sim.desktop().apply(Change::set(sim.el("field"), "AXValue", "r"));
  drain(sim);
  EXPECT_EQ(o.told, (Told{{sim.el("field"), "AXValueChanged"}}));
}

TEST(SimObservers, CreationFailsForAProcessThatRefusesOneOrIsGone) {
  Sim sim(kScene);
  EXPECT_EQ(sim.ax().createObserver(502, [](const ax::Element&, std::string_view) {}).error, Error::kFailure);
  EXPECT_EQ(sim.ax().createObserver(999, [](const ax::Element&, std::string_view) {}).error,
            Error::kInvalidUIElement);
  EXPECT_EQ(sim.desktop().observersMade(), 0);
}

TEST(SimWorkspaceNotices, ActivationAndTerminationArriveOnTheMainLoopInOrder) {
  Sim sim(kScene);
  std::vector<std::pair<platform::AppNotice::Kind, pid_t>> seen;
  sim.workspace().observeApplications(
      [&](const platform::AppNotice& n) { seen.emplace_back(n.kind, n.app ? n.app->pid : 0); });
  sim.desktop().apply(Change::activate(502));
  sim.desktop().apply(Change::activate(502));  // already in front: no news
  sim.desktop().apply(Change::quit(501));
  EXPECT_TRUE(seen.empty());
  drain(sim);
  using K = platform::AppNotice::Kind;
  EXPECT_EQ(seen, (std::vector<std::pair<K, pid_t>>{{K::kActivated, 502}, {K::kTerminated, 501}}));
}

TEST(SimLaunch, TheTimelineStartsAnInstalledApplicationAsANewProcessAfterItQuits) {
  std::string scene(kScene);
  scene.insert(scene.rfind('}'), R"(, "timeline": [{"at": 1, "quit": 501}, {"at": 2, "launch": "com.example.editor"}])");
  Sim sim(scene);
  sim.sleep(2.5);
  const auto listed = sim.workspace().runningApplications("com.example.editor");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].terminated);
  EXPECT_EQ(listed[1].pid, 503) << "above every pid the scene names";
  EXPECT_FALSE(listed[1].terminated);
  EXPECT_TRUE(listed[1].finishedLaunching);
  EXPECT_FALSE(listed[1].active) << "behind the others until activated";
}

TEST(SimLaunch, ALaunchOfABundleNothingHasInstalledIsRefused) {
  std::string scene(kScene);
  scene.insert(scene.rfind('}'), R"(, "timeline": [{"at": 1, "launch": "com.example.nothing"}])");
  EXPECT_THROW(Sim{scene}, platform::sim::SceneError);
}

TEST(SimHandles, EachMadeHandleKeepsItsOwnTimeOutWhileComparingEqual) {
  Sim sim(kScene);
  const ax::Element slow = sim.ax().applicationElement(502);
  const ax::Element quick = sim.ax().applicationElement(502);
  EXPECT_EQ(slow, quick);
  ASSERT_EQ(sim.ax().setMessagingTimeout(slow, 1.0f), Error::kSuccess);
  ASSERT_EQ(sim.ax().setMessagingTimeout(quick, 0.2f), Error::kSuccess);
  // The viewer answers after 0.3 s: in time for the one, too late for the other.
  double before = sim.now();
  EXPECT_EQ(sim.ax().copyAttribute(slow, "AXRole").error, Error::kSuccess);
  EXPECT_NEAR(sim.now() - before, 0.3, 1e-6);
  before = sim.now();
  EXPECT_EQ(sim.ax().copyAttribute(quick, "AXRole").error, Error::kCannotComplete);
  EXPECT_NEAR(sim.now() - before, 0.2, 1e-6);

  const ax::Element wideSlow = sim.ax().systemWideElement();
  const ax::Element wideQuick = sim.ax().systemWideElement();
  ASSERT_EQ(sim.ax().setMessagingTimeout(wideSlow, 0.5f), Error::kSuccess);
  ASSERT_EQ(sim.ax().setMessagingTimeout(wideQuick, 0.15f), Error::kSuccess);
  sim.desktop().apply(Change::hang(501));
  before = sim.now();
  EXPECT_EQ(sim.ax().elementAtPosition(wideSlow, 200, 210).error, Error::kCannotComplete);
  EXPECT_NEAR(sim.now() - before, 0.5, 1e-6);
  before = sim.now();
  EXPECT_EQ(sim.ax().elementAtPosition(wideQuick, 200, 210).error, Error::kCannotComplete);
  EXPECT_NEAR(sim.now() - before, 0.15, 1e-6);
}

}  // namespace sim_notices_test
