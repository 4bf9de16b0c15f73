// The activity monitor's cost on the user's input and before every input of the program: the tap's
// per-event record (goal: under 5 µs an event) and the guard's check with 64 recorded events (goal:
// under 20 µs a check). Both on a desktop of 32 windows under the virtual clock.
#include <benchmark/benchmark.h>

#include <string>

#include "main/Activity.h"
#include "main/ControlPolicy.h"
#include "main/Reset.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;
namespace input = platform::input;

// 32 applications with one window each, the last one covering the point the events land on.
std::string scene() {
  std::string apps;
  for (int i = 0; i < 32; ++i) {
    if (i) apps += ",";
    apps += R"({"pid": )" + std::to_string(500 + i) + R"(, "active": )" + (i == 0 ? "true" : "false") +
            R"(, "windows": [{"number": )" + std::to_string(10 + i) + R"(, "frame": [)" + std::to_string(i * 30) +
            R"(, 0, 200, 200]}]})";
  }
  return R"({"version": 1, "applications": [)" + apps + "]}";
}

struct Desk {
  Desk() : backend(sim::parseScene(scene()), {sim::ClockKind::kVirtual, -1, 1, 2}), install(backend.platform()) {
    tavrin::resetComponents();
    // The lock the tap thread shares, as start() makes it, without a thread of its own.
    tavrin::Activity::state().lock = backend.platform().runtime.mutex("Activity.lock");
    tavrin::Activity::refresh();
  }
  ~Desk() { tavrin::resetComponents(); }
  sim::Backend backend;
  platform::Install install;
};

input::Event click(double x, int64_t pid) {
  input::Event e;
  e.location = {x, 100};
  e.setInteger(input::kTargetPid, pid);
  return e;
}

void BM_Record(benchmark::State& state) {
  Desk desk;
  // Fresh sample: every event is hit-tested against the window list, the back window last.
  const input::Event event = click(1000, 0);
  for (auto _ : state) tavrin::Activity::record(input::kLeftMouseDown, event);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Record);

void BM_Check(benchmark::State& state) {
  Desk desk;
  for (int i = 0; i < 64; ++i) tavrin::Activity::record(input::kLeftMouseDown, click(i * 15, 500 + i % 4));
  tavrin::ControlPolicy::state().readStart = 64;
  // Read since, and rested: the check scans the 64 entries and lets the input through.
  tavrin::Activity::state().observed["500:10"] = 64;
  desk.backend.platform().runtime.sleep(3);
  for (auto _ : state) tavrin::Activity::check(500, 10, false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Check);

}  // namespace
