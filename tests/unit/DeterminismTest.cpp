// Under the virtual clock a run is a pure function of its scene: the desktop's timeline threads,
// a thread of the program, timers and main-queue posts interleave the same way every time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

constexpr std::string_view kScene = R"({
  "version": 1,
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
    }
  });
  double end = p.runtime.uptime() + 1.0;
  while (p.runtime.uptime() < end)
    p.runtime.mainLoop().runOnce({.seconds = 0.2, .returnAfterSourceHandled = false});
  timer->invalidate();
  worker->join();
  return log;
}

TEST(Determinism, ASceneGivesTheSameBytesTwiceWhateverTheRealTimingOfThreads) {
  const std::string reference = runScene(0);
  // The run saw every change of both tracks, and the quit.
  for (const char* seen :
       {"value=1", "value=2", "value=3", "title=두 번째", "title=third", "value error -25202"}) {
    EXPECT_NE(reference.find(seen), std::string::npos) << seen << "\n" << reference;
  }
  for (int run = 0; run < 2; ++run) EXPECT_EQ(runScene(4000), reference) << "run " << run;
}

}  // namespace
