// Watch mode's mouse side. Goal: the tap callback for a press and for a release, each with its
// hand-off to the probe queue, under 5 µs. A right press also asks the element under it on the tap
// thread (the simulated desktop answers at once), so it is measured apart.
#include <benchmark/benchmark.h>

#include "bench/WatchHarness.h"
#include "main/Watch.h"
#include "platform/Input.h"

namespace {

namespace Watch = tavrin::Watch;
namespace input = platform::input;

constexpr std::string_view kScene = R"({"version": 1, "osVersion": "14.0",
  "displays": [{"id": 1, "frame": [0, 0, 1440, 900], "scale": 2}],
  "applications": [{"pid": 700, "bundleId": "com.example.notes", "active": true,
    "windows": [{"number": 1, "title": "Notes", "frame": [100, 100, 800, 600], "focused": true,
      "tree": {"children": [{"role": "AXButton", "title": "Save", "frame": [120, 120, 80, 24]}]}}]}]})";

input::Event event(uint32_t type, int64_t clicks) {
  input::Event e;
  e.type = type;
  e.location = {150, 130};
  if (clicks) e.setInteger(input::kMouseClickState, clicks);
  return e;
}

void tapped(benchmark::State& state, uint32_t type) {
  watchbench::Attached b(kScene);
  const input::Event e = event(type, type == input::kLeftMouseUp ? 0 : 1);
  if (!Watch::latestFrame()) state.SkipWithError("no frame to hand over");
  for (auto _ : state) benchmark::DoNotOptimize(Watch::watchTap(type, e));
  if (b.drain.blocks.empty()) state.SkipWithError("nothing was handed off");
}

void BM_TapLeftPressWithItsHandOff(benchmark::State& state) {
  tapped(state, input::kLeftMouseDown);
}
BENCHMARK(BM_TapLeftPressWithItsHandOff);

void BM_TapReleaseWithItsHandOff(benchmark::State& state) {
  tapped(state, input::kLeftMouseUp);
}
BENCHMARK(BM_TapReleaseWithItsHandOff);

void BM_TapRightPressWithItsHitTestAndHandOff(benchmark::State& state) {
  tapped(state, input::kRightMouseDown);
}
BENCHMARK(BM_TapRightPressWithItsHitTestAndHandOff);

}  // namespace
