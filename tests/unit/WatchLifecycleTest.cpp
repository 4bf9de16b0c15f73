// The watch mode's life under the virtual clock: waiting for the target, attaching, the front
// records, the target quitting and coming back under a new pid, and the ordered stop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "WatchFixture.h"
#include "platform/Json.h"

namespace watch_lifecycle_test {

using watchtest::Watching;
namespace fs = std::filesystem;

// The host (900, this program's parent) in front; Mail (600) beside it; Notes installed but not
// running. Notes starts at 1 s behind the others, comes forward, then the host, Mail and Notes
// again take the front; Notes quits at 6 s and starts again at 7 s as pid 902 (the first launch
// took 901). Nothing is active then, so its window, the topmost, makes it the front one at
// attach, and its activation at 7.5 s finds it in front already. The host says "stop" at 8 s.
constexpr std::string_view kScene = R"({
  "version": 1, "host": "timeline", "osVersion": "12.0", "selfPid": 77, "parentPid": 900,
  "applications": [
    {"pid": 900, "bundleId": "com.example.host", "name": "Host", "active": true},
    {"pid": 600, "bundleId": "com.example.mail", "name": "Mail"}],
  "installed": [{"bundleId": "com.example.notes", "path": "/Applications/Notes.app", "name": "Notes",
    "launch": {"window": {"number": 41, "title": "Notes", "frame": [100, 100, 600, 300]}}}],
  "timeline": [
    {"at": 1, "launch": "com.example.notes"}, {"at": 2, "activate": 901}, {"at": 3, "activate": 900},
    {"at": 4, "activate": 600}, {"at": 5, "activate": 901}, {"at": 6, "quit": 901},
    {"at": 7, "launch": "com.example.notes"}, {"at": 7.5, "activate": 902}, {"at": 8, "hostLine": "stop"}]
})";

const std::vector<std::string> kExpected = {
    R"({"ev":"ready","pid":77,"screen":true,"tap":true})",
    R"({"app":"Notes","ev":"attached","front":false,"window":"Notes"})",
    R"({"ev":"after","h":320,"n":0,"shot":"0.jpg","view":{"controls":[],"text":""},"w":640,"window":"Notes"})",
    R"({"ev":"front","on":true})",
    R"({"app":"Host","ev":"front","on":false,"self":true})",
    R"({"app":"Mail","ev":"front","on":false})",
    R"({"ev":"front","on":true})",
    R"({"ev":"quit"})",
    R"({"app":"Notes","ev":"attached","front":true,"window":"Notes"})",
    R"({"ev":"after","h":320,"n":0,"shot":"0.jpg","view":{"controls":[],"text":""},"w":640,"window":"Notes"})",
    // 7.5 s: Notes activated while in front already: no record.
    R"({"ev":"end","steps":0})",
};

fs::path freshFolder(std::string_view name) {
  static int made = 0;
  return fs::path(::testing::TempDir()) /
         ("watch-" + std::to_string(::getpid()) + "-" + std::string(name) + "-" + std::to_string(++made));
}

struct Lifecycle {
  std::vector<std::string> lines;
  int status = -1;
  int observers = 0, taps = 0;
};

Lifecycle live(const fs::path& folder) {
  Watching w(kScene);
  Lifecycle out;
  out.status = w.run(platform::Json{{"bundle", "com.example.notes"}, {"dir", folder.string()}}.dump());
  out.lines = w.out.lines;
  out.observers = w.sim.desktop().observersMade();
  out.taps = w.sim.desktop().tapsMade();
  return out;
}

TEST(WatchLifecycle, TheWholeLifeInRecordsTheSameBytesEachRun) {
  const fs::path first = freshFolder("life");
  const Lifecycle once = live(first);
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ(once.lines, kExpected);
  EXPECT_EQ(once.observers, 2) << "one per attach";
  EXPECT_EQ(once.taps, 1);
  const Lifecycle again = live(freshFolder("life"));
  EXPECT_EQ(again.lines, once.lines);
  EXPECT_EQ(again.status, 0);
  fs::remove_all(first);
}

TEST(WatchLifecycle, EveryRecordKindHasItsKeysWithTheirJsonTypes) {
  const fs::path folder = freshFolder("kinds");
  const Lifecycle run = live(folder);
  auto kind = [](const platform::Json& v) {
    return v.is_boolean() ? "bool" : v.is_number_integer() ? "int" : v.is_string() ? "text" : v.is_object() ? "object" : "other";
  };
  const std::map<std::string, std::map<std::string, std::string>> keys = {
      {"ready", {{"ev", "text"}, {"screen", "bool"}, {"tap", "bool"}, {"pid", "int"}}},
      {"attached", {{"ev", "text"}, {"front", "bool"}, {"app", "text"}, {"window", "text"}}},
      {"quit", {{"ev", "text"}}},
      {"after", {{"ev", "text"}, {"n", "int"}, {"window", "text"}, {"view", "object"}, {"shot", "text"}, {"w", "int"}, {"h", "int"}}},
      {"end", {{"ev", "text"}, {"steps", "int"}}},
  };
  std::set<std::string> seen;
  for (const std::string& line : run.lines) {
    const platform::Json record = platform::Json::parse(line);
    const std::string ev = record["ev"];
    seen.insert(ev);
    if (ev == "front") {
      EXPECT_TRUE(record["on"].is_boolean());
      EXPECT_EQ(record.size(), record["on"] ? 2u : 2u + record.contains("app") + record.contains("self"));
      if (!record["on"]) {
        EXPECT_TRUE(record["app"].is_string());
      }
      if (record.contains("self")) {
        EXPECT_EQ(record["self"], true);
      }
      continue;
    }
    ASSERT_TRUE(keys.contains(ev)) << line;
    std::map<std::string, std::string> got;
    for (const auto& [key, value] : record.items()) got[key] = kind(value);
    EXPECT_EQ(got, keys.at(ev)) << line;
  }
  EXPECT_EQ(seen, (std::set<std::string>{"ready", "attached", "after", "front", "quit", "end"}));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "0.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WatchLifecycle, StopWhileAHandlerRunsFinishesRightAfterItAndNothingRunsBehindIt) {
  // Attaching waits 0.3 s for each call to the slow application; "stop" comes during it, and the
  // attach timer's ticks queued behind the finish never run.
  Watching w(R"({"version": 1, "host": "timeline", "osVersion": "12.0", "selfPid": 77,
    "applications": [{"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true, "latency": 0.3,
      "windows": [{"number": 7, "title": "Notes", "frame": [0, 0, 300, 200], "focused": true}]}],
    "timeline": [{"at": 0.05, "hostLine": "stop"}]})");
  EXPECT_EQ(w.run(R"({"bundle": "com.example.notes"})"), 0);
  EXPECT_EQ(w.out.lines, (std::vector<std::string>{
                             R"({"ev":"ready","pid":77,"screen":true,"tap":true})",
                             R"({"app":"Notes","ev":"attached","front":true,"window":"Notes"})",
                             R"({"ev":"after","n":0,"view":{"controls":[],"text":""},"window":"Notes"})",
                             R"({"ev":"end","steps":0})",
                         }));
  EXPECT_TRUE(w.out.sealed);
}

TEST(WatchLifecycle, AStepTakenJustBeforeTheTargetQuitsGetsItsAfterRecordBeforeTheQuitRecord) {
  // Escape at 1 s, the quit 0.2 s later, before the step would settle on its own. Its windows gone,
  // the after record holds only the step.
  Watching w(R"({"version": 1, "host": "timeline", "osVersion": "12.0", "selfPid": 77,
    "applications": [{"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
      "windows": [{"number": 7, "title": "Notes", "frame": [0, 0, 300, 200], "focused": true}]}],
    "timeline": [{"at": 1, "key": {"code": 53}}, {"at": 1.2, "quit": 500}, {"at": 2, "hostLine": "stop"}]})");
  EXPECT_EQ(w.run(R"({"bundle": "com.example.notes"})"), 0);
  EXPECT_EQ(w.out.lines, (std::vector<std::string>{
                             R"({"ev":"ready","pid":77,"screen":true,"tap":true})",
                             R"({"app":"Notes","ev":"attached","front":true,"window":"Notes"})",
                             R"({"ev":"after","n":0,"view":{"controls":[],"text":""},"window":"Notes"})",
                             R"({"do":"key","ev":"step","key":"escape","n":1,"t":1000})",
                             R"({"ev":"after","n":1})",
                             R"({"ev":"quit"})",
                             R"({"ev":"end","steps":1})",
                         }));
}

TEST(WatchLifecycle, ATargetWithoutObserversIsStillAttached) {
  Watching w(R"({"version": 1, "host": "timeline", "osVersion": "12.0", "selfPid": 77,
    "applications": [{"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true, "observable": false}],
    "timeline": [{"at": 1, "hostLine": "stop"}]})");
  EXPECT_EQ(w.run(R"({"bundle": "com.example.notes"})"), 0);
  EXPECT_EQ(w.out.lines, (std::vector<std::string>{
                             R"({"ev":"ready","pid":77,"screen":true,"tap":true})",
                             R"({"app":"Notes","ev":"attached","front":true,"window":""})",
                             R"({"ev":"after","n":0})",
                             R"({"ev":"end","steps":0})",
                         }));
  EXPECT_EQ(w.sim.desktop().observersMade(), 0);
}

TEST(WatchLifecycle, TheTapLetsEveryEventGoOnAndComesBackOnAfterTheSystemTurnsItOff) {
  Watching w(R"({"version": 1, "host": "timeline", "osVersion": "12.0",
    "applications": [{"pid": 500, "bundleId": "com.example.notes", "active": true,
      "windows": [{"number": 7, "title": "Notes", "frame": [0, 0, 300, 200], "focused": true,
        "tree": {"children": [{"role": "AXButton", "title": "Go", "frame": [10, 10, 50, 20]}]}}]}],
    "timeline": [{"at": 0.5, "click": {"at": [20, 20]}}, {"at": 0.6, "disableTaps": "timeout"},
                 {"at": 0.7, "key": {"code": 0, "text": "a"}}, {"at": 0.8, "disableTaps": "userInput"},
                 {"at": 0.9, "click": {"at": [20, 20]}}, {"at": 1, "hostLine": "stop"}]})");
  EXPECT_EQ(w.run(R"({"bundle": "com.example.notes"})"), 0);
  platform::input::Tap* tap = tavrin::Watch::state().tap.load();
  ASSERT_NE(tap, nullptr);
  EXPECT_TRUE(tap->enabled());
  std::vector<uint32_t> types;
  for (const platform::sim::Delivered& d : w.sim.desktop().delivered(500)) types.push_back(d.event.type);
  using namespace platform::input;
  // The pointer moves to the first click; the second finds it there.
  EXPECT_EQ(types, (std::vector<uint32_t>{kMouseMoved, kLeftMouseDown, kLeftMouseUp, kKeyDown, kKeyUp, kLeftMouseDown,
                                          kLeftMouseUp}));
  EXPECT_EQ(w.sim.desktop().tapsMade(), 1);
}

}  // namespace watch_lifecycle_test
