// The sharing lease and window sharing: which windows are shown as shared, the asynchronous set-up
// of their streams and its identity checks, the prune, and the user's stop that blocks leases.
#include "main/Sharing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "SeamDoubles.h"
#include "main/Background.h"
#include "main/Shot.h"
#include "platform/sim/Scene.h"

namespace tavrin {
namespace sharing_test {

using platform::sim::StreamFacts;
using simtest::Change;

// "notes" (501) has windows 41, 42 and 46, a minimised window 43, a window without a number and
// a sharing indicator 44; "other" (502) has window 51; the program itself (900) has window 91.
constexpr std::string_view kScene = R"({
  "version": 1,
  "selfPid": 900,
  "parentPid": 800,
  "osVersion": "14.0",
  "applications": [
    {"pid": 501, "bundleId": "com.example.notes", "active": true, "windows": [
      {"number": 41, "title": "Notes", "frame": [100, 100, 400, 300], "tree": {"id": "win", "children": [
        {"id": "group", "role": "AXGroup", "frame": [110, 110, 50, 50]}]}},
      {"number": 42, "title": "Second", "frame": [600, 100, 300, 300], "tree": {"id": "win2"}},
      {"number": 46, "title": "Third", "frame": [600, 500, 300, 300], "tree": {"id": "win3"}},
      {"number": 43, "title": "Folded", "frame": [0, 0, 100, 100], "minimized": true, "tree": {"id": "mini"}},
      {"title": "Unnumbered", "frame": [0, 500, 100, 100], "tree": {"id": "unnumbered"}},
      {"number": 44, "frame": [900, 0, 80, 30], "layer": 25, "tree": {"id": "indicator", "children": [
        {"role": "AXButton", "title": "WindowSharingSessionButton", "frame": [900, 0, 80, 30]}]}}]},
    {"pid": 502, "bundleId": "com.example.other", "windows": [
      {"number": 51, "title": "Other", "frame": [100, 600, 200, 200], "tree": {"id": "other"}}]},
    {"pid": 900, "bundleId": "com.example.self", "windows": [
      {"number": 91, "title": "Own", "frame": [1500, 600, 200, 200], "tree": {"id": "own"}}]}
  ]
})";

// kScene with `patch` merged into it.
std::string sceneWith(const platform::Json& patch) {
  platform::Json scene = platform::Json::parse(kScene);
  scene.merge_patch(patch);
  return scene.dump();
}

struct Shared : simtest::Installed {
  explicit Shared(std::string_view scene = kScene) : Installed(scene) {}

  // Runs the main run loop for `seconds` of virtual time, so answers of the framework arrive.
  void turn(double seconds = 0.01) {
    sim.runtime().mainLoop().runOnce({.seconds = seconds, .returnAfterSourceHandled = false});
  }
  void observe(std::string_view id, std::optional<std::string> lease) {
    Sharing::state().lease = std::move(lease);
    Sharing::observe(sim.el(id));
  }
  std::vector<StreamFacts> streams() { return sim.desktop().streamFacts(); }
  std::vector<uint32_t> running() {
    std::vector<uint32_t> out;
    for (const StreamFacts& s : streams()) {
      if (s.running) out.push_back(s.window);
    }
    return out;
  }
  std::set<std::string> owners(uint32_t window) {
    const auto& entries = Sharing::manager().entries();
    const auto it = entries.find(window);
    return it == entries.end() ? std::set<std::string>{} : it->second->owners;
  }
  std::vector<uint32_t> entries() {
    std::vector<uint32_t> out;
    if (!Sharing::state().manager) return out;
    for (const auto& [window, entry] : Sharing::state().manager->entries()) out.push_back(window);
    return out;
  }
  void stop(uint32_t window, int64_t code = platform::kCaptureUserStopped,
            std::string domain = std::string(platform::kCaptureErrorDomain)) {
    Change c;
    c.kind = Change::Kind::kStopSharing;
    c.number = window;
    c.error = platform::PlatformError{std::move(domain), code, ""};
    sim.desktop().apply(c);
  }
};

// Shared, with standard output kept as lines.
struct Watched : Shared {
  std::vector<std::string> log;
  seamtest::CapturingWriter out{log};
  platform::Platform p = platform::replaced(sim.backend.platform(), {.out = &out});
  platform::Install installed{p};
};

TEST(SharingObserve, ARealWindowOfAnotherProcessIsSharedWithATinyStream) {
  Shared s;
  s.observe("win", "A");
  EXPECT_TRUE(Shot::state().booted);
  EXPECT_EQ(s.sim.backend.activationProhibitions(), 1);
  s.turn();
  const std::vector<StreamFacts> streams = s.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].window, 41u);
  EXPECT_EQ(streams[0].configuration.width, 2);
  EXPECT_EQ(streams[0].configuration.height, 2);
  EXPECT_FALSE(streams[0].configuration.showsCursor);
  EXPECT_FALSE(streams[0].configuration.capturesAudio);
  EXPECT_EQ(streams[0].configuration.minimumFrameInterval, 1);
  EXPECT_TRUE(streams[0].output);
  EXPECT_TRUE(streams[0].running);
  EXPECT_TRUE(Sharing::manager().pruning());
  // The manager is made once: a second window does not take the program out of activation again.
  s.observe("win2", "A");
  s.turn();
  EXPECT_EQ(s.sim.backend.activationProhibitions(), 1);
  EXPECT_EQ(s.running(), (std::vector<uint32_t>{41, 42}));
}

TEST(SharingObserve, EveryOtherElementOrSituationIsLeftAlone) {
  struct Case {
    const char* what;
    const char* element;
    std::optional<std::string> lease;
    platform::Json patch;  // of the scene
    std::optional<pid_t> pid;  // every element's process, when set
  };
  const platform::Json none = platform::Json::object();
  const Case cases[] = {
      {"no lease", "win", std::nullopt, none, {}},
      {"an empty lease", "win", "", none, {}},
      {"macOS 13", "win", "A", {{"osVersion", "13.6"}}, {}},
      {"no screen-capture permission", "win", "A", {{"permissions", {{"screenCapture", false}}}}, {}},
      {"not a window", "group", "A", none, {}},
      {"a sharing indicator", "indicator", "A", none, {}},
      {"minimised", "mini", "A", none, {}},
      {"without a number", "unnumbered", "A", none, {}},
      {"the program's own", "own", "A", none, {}},
      {"process 0", "win", "A", none, pid_t(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shared s(sceneWith(c.patch));
    seamtest::RecordingAccessibility ax(s.sim.ax());
    ax.pid = c.pid;
    platform::Platform p = platform::replaced(s.sim.backend.platform(), {.ax = &ax});
    platform::Install installed(p);
    EXPECT_NO_THROW(s.observe(c.element, c.lease));
    s.turn(1);
    EXPECT_TRUE(s.streams().empty());
    EXPECT_EQ(s.sim.desktop().captureCalls(platform::sim::CaptureCall::kContent), 0);
    EXPECT_EQ(Sharing::state().manager, nullptr);
    EXPECT_FALSE(Shot::state().booted);
  }
}

TEST(SharingObserve, BlockedLeasesFailEvenWhereNothingIsShared) {
  for (const char* os : {"13.0", "14.0"}) {
    SCOPED_TRACE(os);
    Shared s(sceneWith({{"osVersion", os}}));
    Sharing::state().blocked = {"A"};
    Background::state().sent = true;
    const Fail f = simtest::failure([&] { s.observe("group", "A"); });
    EXPECT_EQ(f.code, "sharing_stopped");
    EXPECT_EQ(f.message, "사용자가 앱 공유를 중단했다 — 새 요청 전에는 다시 조작하지 마라");
    EXPECT_EQ(f.extra, platform::Json({{"uncertain", true}}));
    // Another lease, and none, pass.
    EXPECT_NO_THROW(s.observe("group", "B"));
    EXPECT_NO_THROW(s.observe("group", std::nullopt));
    Sharing::release("A");
    EXPECT_EQ(Sharing::state().blocked, std::set<std::string>{"A"});
  }
}

TEST(SharingObserve, OneWindowUnderTwoLeasesKeepsOneStreamUntilBothAreReleased) {
  Shared s;
  s.observe("win", "A");
  s.observe("win", "B");
  s.turn();
  EXPECT_EQ(s.streams().size(), 1u);
  EXPECT_EQ(s.owners(41), (std::set<std::string>{"A", "B"}));
  Sharing::release("A");
  EXPECT_EQ(s.running(), std::vector<uint32_t>{41});
  Sharing::release("unknown");
  EXPECT_EQ(s.running(), std::vector<uint32_t>{41});
  Sharing::release("B");
  EXPECT_TRUE(s.running().empty());
  EXPECT_TRUE(s.entries().empty());
  EXPECT_FALSE(Sharing::manager().pruning());
}

// Answers that come late find their entry gone or replaced, and leave the current state alone.
TEST(SharingSetUp, ContentAfterAReleaseOrAReobserveIsDropped) {
  const platform::Json slow = {{"capture", {{"content", {{"after", 0.3}}}}}};
  {
    SCOPED_TRACE("released");
    Shared s(sceneWith(slow));
    s.observe("win", "A");
    Sharing::release("A");
    s.turn(1);
    EXPECT_TRUE(s.streams().empty());
    EXPECT_TRUE(s.entries().empty());
  }
  {
    SCOPED_TRACE("released and observed again");
    Shared s(sceneWith(slow));
    s.observe("win", "A");
    s.turn(0.1);
    Sharing::release("A");
    s.observe("win", "A");
    s.turn(1);
    // Only the second entry's content makes a stream.
    EXPECT_EQ(s.streams().size(), 1u);
    EXPECT_EQ(s.running(), std::vector<uint32_t>{41});
  }
}

TEST(SharingSetUp, ContentForARenumberedWindowIsDropped) {
  Shared s(sceneWith({{"capture", {{"content", {{"after", 0.3}}}}}}));
  s.observe("win", "A");
  // Window 41 closes and the server gives its number to a window of another process.
  s.sim.desktop().apply(Change::remove(s.sim.el("win")));
  Change renumber;
  renumber.kind = Change::Kind::kRenumber;
  renumber.element = s.sim.el("other");
  renumber.number = 41;
  s.sim.desktop().apply(renumber);
  s.observe("other", "A");
  s.turn(1);
  EXPECT_EQ(s.streams().size(), 1u);
  EXPECT_EQ(s.running(), std::vector<uint32_t>{41});
  ASSERT_EQ(s.entries(), std::vector<uint32_t>{41});
  EXPECT_EQ(Sharing::manager().entries().at(41)->pid, 502);
}

TEST(SharingSetUp, AStartThatAnswersAfterAReleaseStopsItsStream) {
  Shared s(sceneWith({{"capture", {{"stream", {{"start", {{"after", 0.3}}}}}}}}));
  s.observe("win", "A");
  s.turn(0.1);
  ASSERT_EQ(s.streams().size(), 1u);
  Sharing::release("A");
  s.turn(1);
  const StreamFacts stream = s.streams().at(0);
  EXPECT_FALSE(stream.running);
  EXPECT_TRUE(stream.stopped);
}

TEST(SharingSetUp, FailuresOfThePlatformOnlyDropTheEntry) {
  const platform::Json error = {{"code", -3805}};
  struct Case {
    const char* what;
    platform::Json capture;
  };
  const Case cases[] = {
      {"content error", {{"content", {{"error", error}}}}},
      {"no content", {{"content", {{"empty", true}}}}},
      {"adding the output fails", {{"stream", {{"output", error}}}}},
      {"the start fails", {{"stream", {{"start", {{"error", error}}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shared s(sceneWith({{"capture", c.capture}}));
    EXPECT_NO_THROW(s.observe("win", "A"));
    s.turn();
    EXPECT_TRUE(s.running().empty());
    EXPECT_TRUE(s.entries().empty());
    EXPECT_FALSE(Sharing::manager().pruning());
    EXPECT_TRUE(Sharing::state().blocked.empty());
  }
}

TEST(SharingPrune, ClosedAndRenumberedWindowsGoAtTheNextRound) {
  Shared s;
  s.observe("win", "A");
  s.observe("win2", "A");
  s.observe("win3", "A");
  s.turn();
  ASSERT_EQ(s.running(), (std::vector<uint32_t>{41, 42, 46}));
  s.sim.desktop().apply(Change::remove(s.sim.el("win2")));
  s.turn(0.2);
  EXPECT_EQ(s.entries(), (std::vector<uint32_t>{41, 42, 46}));  // no round yet
  s.turn(0.3);
  EXPECT_EQ(s.entries(), (std::vector<uint32_t>{41, 46}));
  EXPECT_EQ(s.running(), (std::vector<uint32_t>{41, 46}));
  // Number 46 now names a window of another process.
  s.sim.desktop().apply(Change::remove(s.sim.el("win3")));
  Change renumber;
  renumber.kind = Change::Kind::kRenumber;
  renumber.element = s.sim.el("other");
  renumber.number = 46;
  s.sim.desktop().apply(renumber);
  s.turn(0.5);
  EXPECT_EQ(s.entries(), std::vector<uint32_t>{41});
  s.sim.desktop().apply(Change::quit(501));
  s.turn(0.5);
  EXPECT_TRUE(s.entries().empty());
  EXPECT_FALSE(Sharing::manager().pruning());
}

TEST(SharingStop, TheUsersStopBlocksEveryOwnerAndStripsItsLeases) {
  Watched s;
  s.observe("win", "B");
  s.observe("win", "A");
  s.observe("win2", "A");
  s.observe("win2", "C");
  s.observe("win3", "B");
  s.observe("other", "C");
  s.turn();
  ASSERT_EQ(s.running(), (std::vector<uint32_t>{41, 42, 46, 51}));

  s.stop(41);
  s.sim.sleep(0);  // the notice reaches the main queue
  Sharing::state().lease = "A";
  // The check's own pass of the run loop hands the notice over.
  const Fail f = simtest::failure([] { Sharing::check(); });
  EXPECT_EQ(f.code, "sharing_stopped");
  EXPECT_EQ(f.extra, platform::Json({{"uncertain", false}}));
  EXPECT_EQ(Sharing::state().blocked, (std::set<std::string>{"A", "B"}));
  EXPECT_EQ(s.out.lines, std::vector<std::string>{R"({"event":"sharing-stopped","leases":["A","B"]})"});
  // 41 stopped, 46 lost its only owner, 42 and 51 stay shared under C alone.
  EXPECT_EQ(s.entries(), (std::vector<uint32_t>{42, 51}));
  EXPECT_EQ(s.owners(42), std::set<std::string>{"C"});
  EXPECT_EQ(s.running(), (std::vector<uint32_t>{42, 51}));

  // Blocked for good: a release changes nothing, and B fails too.
  Sharing::release("A");
  Sharing::state().lease = "B";
  EXPECT_EQ(simtest::failure([] { Sharing::check(); }).code, "sharing_stopped");
  Sharing::state().lease = "C";
  EXPECT_NO_THROW(Sharing::check());
}

TEST(SharingStop, OtherStopsOnlyDropTheEntry) {
  struct Case {
    const char* what;
    int64_t code;
    std::string domain;
  };
  const Case cases[] = {
      {"another code", -3815, std::string(platform::kCaptureErrorDomain)},
      {"another domain", platform::kCaptureUserStopped, "NSCocoaErrorDomain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watched s;
    s.observe("win", "A");
    s.observe("win2", "A");
    s.turn();
    s.stop(41, c.code, c.domain);
    s.turn();
    EXPECT_EQ(s.entries(), std::vector<uint32_t>{42});
    EXPECT_TRUE(Sharing::state().blocked.empty());
    EXPECT_TRUE(s.out.lines.empty());
  }
}

TEST(SharingShutdown, StopsEveryStream) {
  Shared s;
  s.observe("win", "A");
  s.observe("other", "B");
  s.turn();
  ASSERT_EQ(s.running().size(), 2u);
  Sharing::shutdown();
  EXPECT_TRUE(s.running().empty());
  EXPECT_TRUE(s.entries().empty());
  EXPECT_FALSE(Sharing::manager().pruning());
}

}  // namespace sharing_test
}  // namespace tavrin
