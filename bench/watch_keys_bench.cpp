// Watch mode's keys. Goals: the tap callback for a key press with its hand-off to the probe queue
// under 5 µs (Return, Tab and keypad Enter read the focused field as well, measured apart); a
// typed character in an open edit, from the tap to the end of the key handler, under 30 µs of the
// program's own time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/TimedAccessibility.h"
#include "bench/WatchQueues.h"
#include "main/Reset.h"
#include "main/Watch.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;
namespace Watch = tavrin::Watch;
using benchwatch::Drain;
using benchwatch::Inline;
using benchwatch::Sink;
using benchtime::Clock;
using benchtime::TimedAccessibility;

constexpr std::string_view kScene = R"({"version": 1, "osVersion": "14.0",
  "displays": [{"id": 1, "frame": [0, 0, 1440, 900], "scale": 2}],
  "applications": [{"pid": 700, "bundleId": "com.example.notes", "active": true, "focus": "field",
    "windows": [{"number": 1, "title": "Notes", "frame": [100, 100, 800, 600], "focused": true,
      "tree": {"children": [
        {"id": "field", "role": "AXTextField", "title": "Name", "frame": [120, 120, 300, 24],
         "settable": ["AXValue"], "attributes": {"AXValue": "Hello"}},
        {"role": "AXButton", "title": "Save", "frame": [440, 120, 80, 24]}]}}]}]})";

struct Bench {
  Bench()
      : backend(sim::parseScene(kScene), {sim::ClockKind::kVirtual, -1, 1, 2}),
        timed(backend.platform().ax),
        p(platform::replaced(backend.platform(), {.ax = &timed, .out = &sink})),
        install(p) {
    tavrin::resetComponents();
    Watch::State& s = Watch::state();
    s.t = tavrin::Target{"com.example.notes"};
    s.screen = true;
    s.probe = &drain;
    Watch::attach();
    // Frames of the stream, so the tap copies one with each press.
    p.runtime.mainLoop().runOnce({.seconds = 0.5, .returnAfterSourceHandled = false});
  }
  ~Bench() { tavrin::resetComponents(); }
  platform::input::Event press(uint16_t code) {
    platform::input::Event e;
    e.type = platform::input::kKeyDown;
    e.setInteger(platform::input::kKeyboardKeyCode, code);
    return e;
  }
  sim::Backend backend;
  TimedAccessibility timed;
  Sink sink;
  Drain drain;
  platform::Platform p;
  platform::Install install;
};

double micros(Clock::duration d, benchmark::State& state) {
  return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
}

void BM_TapKeyWithItsHandOff(benchmark::State& state) {
  Bench b;
  const platform::input::Event e = b.press(0);
  if (!Watch::latestFrame()) state.SkipWithError("no frame to take");
  for (auto _ : state) benchmark::DoNotOptimize(Watch::watchTap(platform::input::kKeyDown, e));
  if (b.drain.blocks.empty()) state.SkipWithError("nothing was handed off");
}
BENCHMARK(BM_TapKeyWithItsHandOff);

// Return: the same, with the focused field's value read on the tap thread and posted ahead.
void BM_TapReturnWithItsRead(benchmark::State& state) {
  Bench b;
  const platform::input::Event e = b.press(36);
  Clock::duration total{};
  b.timed.spent = {};
  long done = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Watch::watchTap(platform::input::kKeyDown, e);
    total += Clock::now() - start;
    // The remembered values queue on the main loop; run them now and then, untimed.
    if (++done % 1024 == 0) {
      state.PauseTiming();
      b.p.runtime.mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = false});
      state.ResumeTiming();
    }
  }
  b.p.runtime.mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = false});
  if (!Watch::state().preKey || Watch::state().preKey->value != "Hello") state.SkipWithError("nothing remembered");
  state.counters["program_us"] = micros(total - b.timed.spent, state);
  state.counters["desktop_us"] = micros(b.timed.spent, state);
}
BENCHMARK(BM_TapReturnWithItsRead);

// A typed character in the open edit: the tap's side, then the handler as the main queue runs it.
void BM_TypedCharacterInAnOpenEdit(benchmark::State& state) {
  Bench b;
  Inline probe;
  Watch::State& s = Watch::state();
  s.probe = &probe;
  if (!s.editing) state.SkipWithError("no edit open");
  const platform::input::Event e = b.press(0);
  platform::RunLoop& main = b.p.runtime.mainLoop();
  Clock::duration tap{}, handler{}, chain{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Watch::watchTap(platform::input::kKeyDown, e);
    const Clock::time_point handed = Clock::now();
    main.runOnce({.seconds = 0, .returnAfterSourceHandled = true});
    const Clock::time_point handled = Clock::now();
    const std::optional<tavrin::Frames::Frame> frame = Watch::latestFrame();
    const Clock::time_point direct = Clock::now();
    Watch::serial([&] { Watch::key(0, 0, false, frame); });
    handler += Clock::now() - direct;
    tap += handed - start;
    chain += handled - start;
  }
  if (!s.editing || !s.editing->keyed) state.SkipWithError("the edit was not marked");
  // The program's own time: the tap's side and the handler; the chain adds the simulated main
  // queue's dispatch.
  state.counters["tap_us"] = micros(tap, state);
  state.counters["key_us"] = micros(handler, state);
  state.counters["program_us"] = micros(tap + handler, state);
  state.counters["chain_us"] = micros(chain, state);
}
BENCHMARK(BM_TypedCharacterInAnOpenEdit);

}  // namespace
