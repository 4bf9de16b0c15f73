// Finding the scroll area of an element in a 2,000-element window that has none: the element and
// its ancestors, then the walk of the window's first 601 elements, with every accessibility call
// timed on its way through so that the program's own share shows apart from the simulated
// desktop's. Goal: under 1.5 ms of the program's own time.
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

void BM_ScrollAreaOf2000ElementsWithoutOne(benchmark::State& state) {
  sim::Backend backend(sim::parseScene(benchscene::FORMS), {sim::ClockKind::kVirtual, -1, 1, 2});
  TimedAccessibility timed(backend.platform().ax);
  platform::Platform p = platform::replaced(backend.platform(), {.ax = &timed});
  platform::Install install(p);
  tavrin::resetComponents();
  const ax::Element window = tavrin::AXAttr::elements(timed.applicationElement(700), "AXWindows").at(0);
  // The first form's text: three levels below the window.
  const ax::Element form = tavrin::AXAttr::elements(window, "AXChildren").at(1);
  const ax::Element text = tavrin::AXAttr::elements(form, "AXChildren").at(0);
  bool found = false;
  Clock::duration total{};
  timed.spent = {};
  timed.calls = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    found = tavrin::Actions::scrollArea(text, window).has_value() || found;
    total += Clock::now() - start;
  }
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations());
  };
  state.counters["program_ms"] = ms(total - timed.spent);
  state.counters["desktop_ms"] = ms(timed.spent);
  state.counters["calls"] = double(timed.calls) / double(state.iterations());
  if (found) state.SkipWithError("the window holds no scroll area");
  tavrin::resetComponents();
}
BENCHMARK(BM_ScrollAreaOf2000ElementsWithoutOne)->Unit(benchmark::kMillisecond);

}  // namespace
