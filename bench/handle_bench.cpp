// One ping through handle in process, and its two ends alone: the cost of a request that does no
// work, which every request pays on top of its op. The ping runs on an empty desktop and on the
// demo desktop, with the simulated desktop's time apart (goal: under 3 µs of the program's own).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/TimedAccessibility.h"
#include "main/Encode.h"
#include "main/Reset.h"
#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;
using benchtime::Clock;

const std::string PING = R"({"id":1,"op":"ping"})";

void handlePing(benchmark::State& state, std::string_view scene) {
  sim::Backend backend(sim::parseScene(scene), {sim::ClockKind::kVirtual, -1, 1, 2});
  platform::Platform& real = backend.platform();
  benchtime::TimedAccessibility ax(real.ax);
  benchtime::TimedWindowServer windows(real.windows);
  benchtime::TimedWorkspace workspace(real.workspace);
  platform::Platform p = platform::replaced(real, {.ax = &ax, .workspace = &workspace, .windows = &windows});
  platform::Install install(p);
  tavrin::resetComponents();
  Clock::duration total{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(tavrin::handle(PING));
    total += Clock::now() - start;
  }
  const Clock::duration desktop = ax.spent + windows.spent + workspace.spent;
  auto us = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
  };
  state.counters["program_us"] = us(total - desktop);
  state.counters["desktop_us"] = us(desktop);
}
BENCHMARK_CAPTURE(handlePing, empty, R"({"version":1})");
BENCHMARK_CAPTURE(handlePing, demo_desktop, sim::kDefaultScene);

void BM_ParsePing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::parseJson(PING));
}
BENCHMARK(BM_ParsePing);

void BM_EncodePingReply(benchmark::State& state) {
  const platform::Json reply = {{"id", 1}, {"ok", true}, {"result", {{"screen", true}, {"trusted", true}, {"version", 1}}}};
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::encode(reply));
}
BENCHMARK(BM_EncodePingReply);

}  // namespace
