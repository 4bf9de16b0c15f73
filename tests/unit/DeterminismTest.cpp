// Under the virtual clock a run is a pure function of its scene: the desktop's timeline threads,
// a thread of the program, timers and main-queue posts interleave the same way every time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "main/Reset.h"
#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace determinism_test {

constexpr std::string_view kScene = R"({
  "version": 1,
  "input": {"tapsSeeProcessPosts": true},
  "applications": [{
    "pid": 700, "bundleId": "com.example.counter", "name": "Counter", "active": true,
    "windows": [{"number": 70, "title": "Counter", "frame": [0, 0, 200, 100], "tree": {"children": [
      {"id": "count", "role": "AXStaticText", "attributes": {"AXValue": 0}},
      {"id": "label", "role": "AXStaticText", "title": "start"}]}}]}],
  "timeline": [
    {"at": 0.10, "track": "counter", "set": {"element": "count", "attribute": "AXValue", "value": 1}},
    {"at": 0.30, "track": "counter", "set": {"element": "count", "attribute": "AXValue", "value": 2}},
    {"at": 0.30, "track": "labels", "set": {"element": "label", "attribute": "AXTitle", "value": "두 번째"}},
    {"at": 0.45, "track": "labels", "set": {"element": "label", "attribute": "AXTitle", "value": "third"}},
    {"at": 0.50, "track": "counter", "set": {"element": "count", "attribute": "AXValue", "value": 3}},
    {"at": 0.25, "track": "user", "click": {"at": [50, 50], "count": 2}},
    {"at": 0.55, "track": "user", "key": {"code": 0, "text": "K", "modifiers": ["shift"]}},
    {"at": 0.80, "track": "labels", "quit": 700}]
})";

std::string observe(platform::Platform& p, platform::ax::Element count, platform::ax::Element label) {
  auto v = p.ax.copyAttribute(count, "AXValue");
  auto t = p.ax.copyAttribute(label, "AXTitle");
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", p.runtime.uptime());
  std::string line = at;
  line += v.ok() && v.value.get<int64_t>() ? " value=" + std::to_string(*v.value.get<int64_t>())
                                           : " value error " + std::to_string(int(v.error));
  line += t.ok() && t.value.get<std::string>() ? " title=" + *t.value.get<std::string>()
                                               : " title error " + std::to_string(int(t.error));
  return line;
}

std::string runScene(int jitterMicros) {
  platform::sim::Backend backend(platform::sim::parseScene(kScene),
                                 {platform::sim::ClockKind::kVirtual, -1, 1, 2, jitterMicros});
  platform::Install install(backend.platform());
  platform::Platform& p = backend.platform();
  auto count = backend.desktop().element("count");
  auto label = backend.desktop().element("label");
  std::string log;
  auto timer =
      p.runtime.mainLoop().schedule(0.05, 0.05, [&] { log += "timer " + observe(p, count, label) + "\n"; });
  auto worker = p.runtime.spawn("worker", [&] {
    for (int i = 0; i < 9; ++i) {
      p.runtime.sleep(0.1);
      std::string seen = observe(p, count, label);
      p.runtime.mainLoop().perform([&log, seen] { log += "posted " + seen + "\n"; });
      // The program's own marked post, which the tap sees too.
      auto key = p.events.keyEvent(nullptr, uint16_t(i), true);
      key->setInteger(platform::input::kSourceUserData, 1);
      p.events.postToProcess(700, *key);
    }
  });
  // An active tap on a thread of its own, seeing the user's input and the worker's posts as they
  // come, and holding each while it reads the world.
  bool stop = false;
  auto watcher = p.runtime.spawn("watcher", [&] {
    auto& loop = p.runtime.currentLoop();
    using namespace platform::input;
    auto tap = p.taps.createSessionTap(
        TapMode::kActive, maskOf({kLeftMouseDown, kLeftMouseUp, kKeyDown, kFlagsChanged}), loop,
        [&](uint32_t type, const Event& e) {
          log += "tap " + std::to_string(type) + " mark " + std::to_string(e.integer(kSourceUserData)) + " at " +
                 observe(p, count, label) + "\n";
          return true;
        });
    while (!stop) loop.runOnce({.seconds = 10});
  });
  double end = p.runtime.uptime() + 1.0;
  while (p.runtime.uptime() < end)
    p.runtime.mainLoop().runOnce({.seconds = 0.2, .returnAfterSourceHandled = false});
  timer->invalidate();
  worker->join();
  stop = true;
  watcher->join();
  return log;
}

TEST(Determinism, ASceneGivesTheSameBytesTwiceWhateverTheRealTimingOfThreads) {
  const std::string reference = runScene(0);
  // The run saw every change of both tracks and the quit; the tap saw the user and the marked posts.
  for (const char* seen : {"value=1", "value=2", "value=3", "title=두 번째", "title=third", "value error -25202",
                           "tap 1 mark 0 at 100000.250", "tap 12 mark 0 at 100000.550",
                           "tap 10 mark 1 at 100000.700"}) {
    EXPECT_NE(reference.find(seen), std::string::npos) << seen << "\n" << reference;
  }
  for (int run = 0; run < 2; ++run) EXPECT_EQ(runScene(4000), reference) << "run " << run;
}

// The request loop with the host writing whenever it likes: requests start a worker thread and a
// timer, the worker presses a button whose trigger changes the world later, and each request
// reports what it saw. The bytes on standard output are the same however the host is paced.
constexpr std::string_view kPacedScene = R"({
  "version": 1,
  "applications": [{
    "pid": 700, "bundleId": "com.example.counter", "active": true,
    "windows": [{"number": 70, "frame": [0, 0, 200, 100], "tree": {"children": [
      {"id": "button", "role": "AXButton", "actions": {"AXPress": 0}},
      {"id": "count", "role": "AXStaticText", "attributes": {"AXValue": 0}}]}}]}],
  "timeline": [
    {"on": {"perform": {"element": "button", "action": "AXPress"}}, "after": 0.05,
     "set": {"element": "count", "attribute": "AXValue", "value": 1}},
    {"on": {"perform": {"element": "button", "action": "AXPress"}, "n": 2},
     "set": {"element": "count", "attribute": "AXValue", "value": 2}},
    {"at": 0.3, "set": {"element": "count", "attribute": "AXValue", "value": 3}}]
})";

std::string pacedRun(unsigned seed, int jitterMicros) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  std::string written;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) written.append(buf, size_t(n));
  });
  std::thread host([&] {
    std::mt19937 rng(seed);
    for (int i = 0; i < 12; ++i) {
      const std::string line = std::string(i % 3 == 0 ? R"({"op":"start","id":)" : R"({"op":"look","id":)") +
                               std::to_string(i) + "}\n";
      if (::write(in[1], line.data(), line.size()) != ssize_t(line.size())) break;
      if (seed != 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    }
    close(in[1]);
  });
  {
    platform::sim::Backend backend(platform::sim::parseScene(kPacedScene),
                                   {platform::sim::ClockKind::kVirtual, in[0], out[1], 2, jitterMicros});
    platform::Install install(backend.platform());
    tavrin::resetComponents();
    platform::Platform& p = backend.platform();
    auto button = backend.desktop().element("button");
    auto count = backend.desktop().element("count");
    std::vector<std::unique_ptr<platform::Thread>> workers;
    std::vector<std::shared_ptr<platform::Timer>> timers;
    int notices = 0;
    tavrin::Dispatcher table({
        {.name = "start",
         .run =
             [&](auto&, auto&) {
               workers.push_back(p.runtime.spawn("worker", [&] {
                 p.runtime.sleep(0.02);
                 p.ax.performAction(button, "AXPress");
                 p.runtime.mainLoop().perform([&] { ++notices; });
               }));
               timers.push_back(p.runtime.mainLoop().schedule(0.01, 0, [&] { ++notices; }));
               // Time moves inside the request, so the worker and the timer have their turn.
               p.runtime.sleep(0.1);
               return platform::Json::object();
             }},
        {.name = "look",
         .run =
             [&](auto&, auto&) {
               p.runtime.mainLoop().runOnce({.seconds = 0});
               auto v = p.ax.copyAttribute(count, "AXValue");
               return platform::Json{{"count", *v.value.get<int64_t>()}, {"notices", notices},
                                     {"t", p.runtime.uptime() - 100000}};
             }},
    });
    tavrin::serve(table);
    for (auto& w : workers) w->join();
    tavrin::resetComponents();
  }
  host.join();
  close(in[0]);
  close(out[1]);
  reader.join();
  close(out[0]);
  // The ready line carries the real process id; everything after it is the run's.
  return written.substr(written.find('\n') + 1);
}

TEST(Determinism, PacedHostInputTriggersAndTimersGiveTheSameBytes) {
  const std::string reference = pacedRun(0, 0);
  // Every kind of event left its mark: both triggers, the timed item and the notices.
  for (const char* seen : {R"("count":1)", R"("count":2)", R"("count":3)", R"("notices":2)"}) {
    EXPECT_NE(reference.find(seen), std::string::npos) << seen << "\n" << reference;
  }
  for (unsigned seed : {1u, 2u}) EXPECT_EQ(pacedRun(seed, 3000), reference) << "seed " << seed;
}

}  // namespace determinism_test
