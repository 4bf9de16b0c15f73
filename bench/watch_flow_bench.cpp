// Watch mode's screen side. Goals: sorting a report of 20 rectangles while 1,000 cells are counted
// under 20 µs; the tap callback for a pointer move, and for a scroll event with its hand-off to
// the probe queue, under 5 µs each; a settled picture on the frame path within 1.1 times a bare
// render of the same crop.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/WatchHarness.h"
#include "main/FrameStream.h"
#include "main/Frames.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace {

namespace Watch = tavrin::Watch;
using Clock = std::chrono::steady_clock;
using platform::ax::Point;
using platform::ax::Rect;

constexpr std::string_view kScene = R"({"version": 1, "osVersion": "14.0",
  "displays": [{"id": 1, "frame": [0, 0, 1440, 900], "scale": 2}],
  "applications": [{"pid": 700, "bundleId": "com.example.notes", "active": true,
    "windows": [{"number": 1, "title": "Notes", "frame": [100, 100, 800, 600], "focused": true,
      "tree": {"children": [
        {"role": "AXButton", "title": "Save", "frame": [120, 120, 80, 24]},
        {"role": "AXStaticText", "frame": [120, 660, 400, 24], "attributes": {"AXValue": "Ready"}}]}}]}]})";

struct Bench : watchbench::Attached {
  Bench() : Attached(kScene) {}
};

double micros(Clock::duration d, benchmark::State& state) {
  return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
}

void BM_ChangedOf20RectanglesWith1000CountedCells(benchmark::State& state) {
  Bench b;
  Watch::State& s = Watch::state();
  for (int64_t c = 0; c < 1000; ++c) s.cellHits[(c / 30) * Watch::CELL_COLUMN + c % 30] = {0.0};
  std::vector<Rect> report;
  for (int i = 0; i < 20; ++i) report.push_back({{200.0 + 70 * (i % 10), 200.0 + 70 * (i / 10)}, {30, 20}});
  // One episode open, as while an application keeps changing: no window list per report.
  Watch::changed(report);
  Clock::duration total{};
  for (auto _ : state) {
    // Each cell's count starts over, so that no cell is muted and every rectangle is counted.
    for (const Rect& r : report) {
      for (int64_t cell : Watch::cells(r)) s.cellHits[cell].clear();
    }
    const Clock::time_point start = Clock::now();
    Watch::changed(report);
    total += Clock::now() - start;
  }
  if (!s.episode || s.cellHits.size() < 1000) state.SkipWithError("the report was not counted");
  state.counters["program_us"] = micros(total, state);
}
BENCHMARK(BM_ChangedOf20RectanglesWith1000CountedCells)->Unit(benchmark::kMicrosecond);

void BM_TapMouseMoved(benchmark::State& state) {
  Bench b;
  platform::input::Event e;
  e.type = platform::input::kMouseMoved;
  double x = 0;
  for (auto _ : state) {
    e.location = {x, 300};
    x = x > 1000 ? 0 : x + 1;
    benchmark::DoNotOptimize(Watch::watchTap(platform::input::kMouseMoved, e));
  }
  if (Watch::state().pointer.at.y != 300) state.SkipWithError("the pointer was not kept");
}
BENCHMARK(BM_TapMouseMoved);

void BM_TapScrollWithItsHandOff(benchmark::State& state) {
  Bench b;
  platform::input::Event e;
  e.type = platform::input::kScrollWheel;
  e.location = {400, 400};
  e.setReal(platform::input::kScrollPointDeltaAxis1, -10);
  for (auto _ : state) benchmark::DoNotOptimize(Watch::watchTap(platform::input::kScrollWheel, e));
  if (b.drain.blocks.empty()) state.SkipWithError("nothing was handed off");
}
BENCHMARK(BM_TapScrollWithItsHandOff);

struct Picture : Bench {
  Picture() {
    Watch::State& s = Watch::state();
    folder = std::filesystem::temp_directory_path() / ("tavrin-flow-bench-" + std::to_string(::getpid()));
    s.dir = folder.string();
    s.folder = platform::Folder::open(*s.dir, true);
    s.stepChange[1] = Rect{{120, 650}, {400, 40}};
    window = Watch::frontWindow().value();
  }
  ~Picture() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  platform::ax::Element window;
};

void BM_SettledPictureOnTheFramePath(benchmark::State& state) {
  Picture b;
  platform::Json record;
  for (auto _ : state) {
    record = platform::Json::object();
    if (!Watch::framePicture(1, b.window, record)) state.SkipWithError("no frame");
  }
  if (!record.contains("shot")) state.SkipWithError("no picture");
}
BENCHMARK(BM_SettledPictureOnTheFramePath)->Unit(benchmark::kMillisecond);

void BM_BareRenderOfTheSameCrop(benchmark::State& state) {
  Picture b;
  const tavrin::Frames::Frame frame = Watch::latestFrame().value();
  const Rect crop{{100, 100}, {800, 600}};
  tavrin::Frames::Mark box;
  box.kind = tavrin::Frames::Mark::Kind::kBox;
  box.rect = Watch::state().stepChange[1];
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavrin::Frames::render(*frame.buffer, frame, crop, 640, {box}));
  }
}
BENCHMARK(BM_BareRenderOfTheSameCrop)->Unit(benchmark::kMillisecond);

}  // namespace
