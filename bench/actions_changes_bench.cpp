// A snapshot of a 2,000-element window (its content walk stops at 400 nodes) and the change report
// of two such snapshots, with every accessibility call timed on its way through so that the
// program's own share shows apart from the simulated desktop's. Goal: under 1.5 ms of the
// program's own time. The window list and workspace calls of the look at the front application
// are not split out and count as the program's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/Forms.h"
#include "bench/Timed.h"
#include "bench/TimedAccessibility.h"
#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Reset.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace ax = platform::ax;
namespace sim = platform::sim;
using benchtime::Clock;
using benchtime::TimedAccessibility;

void BM_SnapshotAndChangesOf2000Elements(benchmark::State& state) {
  sim::Backend backend(sim::parseScene(benchscene::FORMS), {sim::ClockKind::kVirtual, -1, 1, 2});
  TimedAccessibility timed(backend.platform().ax);
  platform::Platform p = platform::replaced(backend.platform(), {.ax = &timed});
  platform::Install install(p);
  tavrin::resetComponents();
  const tavrin::Target forms{"com.example.forms"};
  const ax::Element window = tavrin::AXAttr::elements(timed.applicationElement(700), "AXWindows").at(0);
  const tavrin::Actions::Snap before = tavrin::Actions::snap(forms, window);
  Clock::duration total{};
  timed.spent = {};
  timed.calls = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const tavrin::Actions::Snap after = tavrin::Actions::snap(forms, window);
    benchmark::DoNotOptimize(tavrin::Actions::changes(before, after));
    total += Clock::now() - start;
  }
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations());
  };
  state.counters["program_ms"] = ms(total - timed.spent);
  state.counters["desktop_ms"] = ms(timed.spent);
  state.counters["calls"] = double(timed.calls) / double(state.iterations());
  if (before.windows.empty()) state.SkipWithError("the window was not found");
  tavrin::resetComponents();
}
BENCHMARK(BM_SnapshotAndChangesOf2000Elements)->Unit(benchmark::kMillisecond);

}  // namespace
