// One scene line of the pointer-watch mode on a desktop of 60 windows, with a full activity history
// (goal: under 50 µs a line, so 12.5 lines a second cost under 0.1% of a core). Under the virtual
// clock; the line goes to a writer that only counts its bytes. The simulated window server's time
// is counted apart: the goal is the program's own cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/Timed.h"
#include "bench/TimedAccessibility.h"
#include "main/Activity.h"
#include "main/Pointer.h"
#include "main/Reset.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;
namespace input = platform::input;

// 20 applications with three windows each: a document window, a panel and a small one.
std::string scene() {
  std::string apps;
  for (int i = 0; i < 20; ++i) {
    if (i) apps += ",";
    const std::string x = std::to_string(i * 40);
    const std::string n = std::to_string(100 + i * 3);
    apps += R"({"pid": )" + std::to_string(500 + i) + R"(, "active": )" + (i == 0 ? "true" : "false") +
            R"(, "windows": [{"number": )" + n + R"(, "frame": [)" + x + R"(, 40, 800, 600]}, {"number": )" +
            std::to_string(101 + i * 3) + R"(, "frame": [)" + x + R"(, 0, 300, 24], "layer": 25}, {"number": )" +
            std::to_string(102 + i * 3) + R"(, "frame": [)" + x + R"(, 700, 120.5, 80.25], "alpha": 0.9}]})";
  }
  return R"({"version": 1, "parentPid": 510, "applications": [)" + apps + "]}";
}

using benchtime::Clock;
using benchtime::TimedWindowServer;

class CountingWriter final : public platform::LineWriter {
 public:
  size_t bytes = 0;
  bool writeLine(std::string_view line) override {
    bytes += line.size() + 1;
    return true;
  }
  void seal() override {}
};

void BM_SceneLine(benchmark::State& state) {
  sim::Backend backend(sim::parseScene(scene()), {sim::ClockKind::kVirtual, -1, 1, 2});
  CountingWriter out;
  TimedWindowServer windows(backend.platform().windows);
  platform::Platform p = platform::replaced(backend.platform(), {.windows = &windows, .out = &out});
  platform::Install install(p);
  tavrin::resetComponents();
  // A monitor that has listened long and recorded its full 64 entries, without a tap thread.
  tavrin::Activity::State& a = tavrin::Activity::state();
  a.lock = p.runtime.mutex("Activity.lock");
  a.available = true;
  a.listeningSince = p.runtime.uptime() - 10;
  tavrin::Activity::refresh();
  for (int i = 0; i < int(tavrin::Activity::MAX_ENTRIES); ++i) {
    input::Event e;
    e.location = {double(i * 10), 100};
    e.setInteger(input::kTargetPid, 500);
    tavrin::Activity::record(input::kLeftMouseDown, e);
  }
  const pid_t parent = p.process.parentPid();
  windows.spent = {};
  Clock::duration total{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    tavrin::Pointer::watch.scene(parent);
    total += Clock::now() - start;
  }
  auto us = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
  };
  state.counters["program_us"] = us(total - windows.spent);
  state.counters["window_server_us"] = us(windows.spent);
  state.counters["bytes/line"] = double(out.bytes) / double(state.iterations());
  tavrin::resetComponents();
}
BENCHMARK(BM_SceneLine)->Unit(benchmark::kMicrosecond);

}  // namespace
