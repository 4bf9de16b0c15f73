// Watch mode's own cost, apart from the simulated desktop's. Goals: a hit on a button under 20 µs
// and on a cell of a 12-cell row under 150 µs of the program's own time; the after record of a
// 2,000-element window with its picture within 1.1 times a bare walk plus a bare capture and
// encode of the same window.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/Timed.h"
#include "bench/Forms.h"
#include "bench/TimedAccessibility.h"
#include "main/Reader.h"
#include "main/Reset.h"
#include "main/Shot.h"
#include "main/Watch.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;
namespace Watch = tavrin::Watch;
using benchtime::Clock;
using benchtime::TimedAccessibility;

// A toolbar button with its label inside, and a table whose rows hold 12 cells of text each.
constexpr std::string_view kTable = R"({"version": 1, "applications": [{"pid": 700, "bundleId": "com.example.sheet",
  "active": true, "windows": [{"number": 1, "title": "표", "frame": [0, 0, 1200, 900], "focused": true, "tree": {"children": [
    {"role": "AXToolbar", "frame": [0, 0, 1200, 40], "children": [
      {"role": "AXButton", "title": "저장", "frame": [10, 5, 80, 30], "children": [
        {"role": "AXStaticText", "frame": [20, 10, 60, 20], "attributes": {"AXValue": "저장"}}]}]},
    {"role": "AXTable", "frame": [0, 100, 1200, 520], "children": [
      {"repeat": {"count": 20, "step": [0, 26], "element": {"role": "AXRow", "frame": [0, 100, 1200, 26], "children": [
        {"repeat": {"count": 12, "step": [100, 0], "element": {"role": "AXCell", "frame": [0, 100, 100, 26], "children": [
          {"role": "AXStaticText", "frame": [2, 102, 96, 22], "attributes": {"AXValue": "칸 {i}의 값"}}]}}}]}}}]}]}}]}]})";

// Records go nowhere: writing them is not what is measured.
class Sink final : public platform::LineWriter {
 public:
  bool writeLine(std::string_view) override { return true; }
  void seal() override {}
};

struct Bench {
  Bench(std::string_view scene, std::string bundle)
      : backend(sim::parseScene(scene), {sim::ClockKind::kVirtual, -1, 1, 2}),
        timed(backend.platform().ax),
        p(platform::replaced(backend.platform(), {.ax = &timed, .out = &sink})),
        install(p) {
    tavrin::resetComponents();
    Watch::State& s = Watch::state();
    s.t = tavrin::Target{std::move(bundle)};
    s.screen = true;
    Watch::attach();
  }
  ~Bench() { tavrin::resetComponents(); }
  sim::Backend backend;
  TimedAccessibility timed;
  Sink sink;
  platform::Platform p;
  platform::Install install;
};

void hit(benchmark::State& state, platform::ax::Point at, std::string_view role) {
  Bench b(kTable, "com.example.sheet");
  Clock::duration total{};
  b.timed.spent = {};
  std::optional<Watch::Hit> found;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    found = Watch::hitAt(at);
    total += Clock::now() - start;
  }
  if (!found || found->role != role) state.SkipWithError("missed the element");
  auto us = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
  };
  state.counters["program_us"] = us(total - b.timed.spent);
  state.counters["desktop_us"] = us(b.timed.spent);
}

void BM_HitOnAButton(benchmark::State& state) {
  hit(state, {40, 20}, "AXButton");
}
BENCHMARK(BM_HitOnAButton)->Unit(benchmark::kMicrosecond);

void BM_HitOnACellOfA12CellRow(benchmark::State& state) {
  hit(state, {550, 165}, "AXRow");
}
BENCHMARK(BM_HitOnACellOfA12CellRow)->Unit(benchmark::kMicrosecond);

std::filesystem::path folder() {
  return std::filesystem::temp_directory_path() / ("tavrin-watch-bench-" + std::to_string(::getpid()));
}

// The after record of the 2,000-element window, its picture taken and written.
void BM_SettleOf2000ElementsWithItsPicture(benchmark::State& state) {
  Bench b(benchscene::FORMS, "com.example.forms");
  Watch::state().dir = folder().string();
  Watch::state().folder = platform::Folder::open(folder().string(), true);
  for (auto _ : state) Watch::settle(0);
  std::filesystem::remove_all(folder());
}
BENCHMARK(BM_SettleOf2000ElementsWithItsPicture)->Unit(benchmark::kMillisecond);

// What the after record cannot do without: the walk, a capture of the window and its JPEG.
void BM_BareWalkAndCaptureOf2000Elements(benchmark::State& state) {
  Bench b(benchscene::FORMS, "com.example.forms");
  const platform::ax::Element window = *Watch::frontWindow();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavrin::Reader::walk(*Watch::state().t, window, tavrin::Reader::Opts()));
    const platform::Bitmap image = tavrin::Shot::capture(*tavrin::Shot::windowID(window));
    const int w = tavrin::Shot::pixels(image.width * std::min(640.0 / image.width, 1.0));
    const int h = tavrin::Shot::pixels(image.height * std::min(640.0 / image.width, 1.0));
    benchmark::DoNotOptimize(tavrin::Shot::jpeg(tavrin::Shot::flatten(image, w, h)));
  }
}
BENCHMARK(BM_BareWalkAndCaptureOf2000Elements)->Unit(benchmark::kMillisecond);

}  // namespace
