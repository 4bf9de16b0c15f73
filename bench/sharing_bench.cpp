// The lease check that runs before every foreground step, click and posted event: one pass of the
// main run loop and a look at the blocked leases, with 20 windows shared and their prune timer
// scheduled. Goal: under 10 µs a check.
#include <benchmark/benchmark.h>

#include <string>

#include "main/Reset.h"
#include "main/Sharing.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;

constexpr int kWindows = 20;

std::string scene() {
  std::string windows;
  for (int i = 0; i < kWindows; ++i) {
    if (i) windows += ",";
    windows += R"({"number": )" + std::to_string(100 + i) + R"(, "title": "W)" + std::to_string(i) +
               R"(", "frame": [)" + std::to_string(10 * i) + R"(, 10, 300, 200], "tree": {"id": "w)" +
               std::to_string(i) + R"("}})";
  }
  return R"({"version": 1, "osVersion": "14.0", "applications": [{"pid": 501, "bundleId": "com.example.b",
    "active": true, "windows": [)" + windows + "]}]}";
}

void BM_SharingCheck(benchmark::State& state) {
  tavrin::resetComponents();
  sim::Backend backend(sim::parseScene(scene()), {sim::ClockKind::kVirtual, -1, 1, 2});
  platform::Install install(backend.platform());
  tavrin::Sharing::state().lease = "lease";
  tavrin::Sharing::state().blocked = {"other-1", "other-2"};
  for (int i = 0; i < kWindows; ++i) tavrin::Sharing::observe(backend.desktop().element("w" + std::to_string(i)));
  backend.platform().runtime.mainLoop().runOnce({.seconds = 0.01, .returnAfterSourceHandled = false});
  int running = 0;
  for (const sim::StreamFacts& s : backend.desktop().streamFacts()) running += s.running;
  if (running != kWindows) state.SkipWithError("the windows are not all shared");
  for (auto _ : state) tavrin::Sharing::check();
  state.counters["shared"] = running;
  tavrin::resetComponents();
}
BENCHMARK(BM_SharingCheck);

}  // namespace
