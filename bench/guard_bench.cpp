// The foreground guard's cost: the tap callback on every guarded event of the session while a
// step is armed (goal: under 5 µs an event) and the check before every step of a screen-path input
// (goal: under 5 µs a check), under the virtual clock.
#include <benchmark/benchmark.h>

#include "main/Guard.h"
#include "main/Reset.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;
namespace input = platform::input;
namespace Guard = tavrin::Guard;

struct Desk {
  // Armed as start() arms it, without the guard thread: the callback is called here directly.
  explicit Desk(bool tapped)
      : backend(sim::parseScene(R"({"version": 1, "applications": [{"pid": 501, "active": true,
          "windows": [{"number": 11, "frame": [0, 0, 800, 600]}]}]})"),
                {sim::ClockKind::kVirtual, -1, 1, 2}),
        install(backend.platform()) {
    tavrin::resetComponents();
    Guard::State& s = Guard::state();
    s.lock = backend.platform().runtime.mutex("Guard.lock");
    s.started = backend.platform().runtime.uptime();
    s.tapped = tapped;
    s.active = true;
  }
  ~Desk() { tavrin::resetComponents(); }
  sim::Backend backend;
  platform::Install install;
};

input::Event event(double x, double dx, int64_t mark) {
  input::Event e;
  e.location = {x, 100};
  e.setReal(input::kMouseDeltaX, dx);
  e.setInteger(input::kSourceUserData, mark);
  return e;
}

// A user's move that adds no drift: the whole path, lock included, every time.
void BM_TapStill(benchmark::State& state) {
  Desk desk(true);
  const input::Event still = event(100, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(Guard::tapCallback(input::kMouseMoved, still));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapStill);

// The program's own marked post: dropped at the field read.
void BM_TapMarked(benchmark::State& state) {
  Desk desk(true);
  const input::Event own = event(100, 5, Guard::MARK);
  for (auto _ : state) benchmark::DoNotOptimize(Guard::tapCallback(input::kMouseMoved, own));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapMarked);

// Keys after the first input was seen: the first one wins, the rest stop under the lock.
void BM_TapAfterTouch(benchmark::State& state) {
  Desk desk(true);
  Guard::tapCallback(input::kKeyDown, event(100, 0, 0));
  const input::Event key = event(100, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(Guard::tapCallback(input::kKeyDown, key));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapAfterTouch);

// The check with a tap and no input seen: the sharing lease, then the seen input under the lock.
void BM_Check(benchmark::State& state) {
  Desk desk(true);
  for (auto _ : state) Guard::check();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Check);

// The check without any tap: the system's idle time is asked each time.
void BM_CheckPolled(benchmark::State& state) {
  Desk desk(false);
  for (auto _ : state) Guard::check();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckPolled);

}  // namespace
