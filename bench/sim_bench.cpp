// The simulated desktop's own cost per accessibility call, so that a reading benchmark measures the
// program and not the simulation. Goal: under 0.5 µs for a single read. Also the time to load the
// built-in demo scene, alone and with the desktop built from it: the bulk of the program's start,
// whose goal ping_bench holds. And the cost of one posted event through the router to a listening
// tap and the application, goal under 5 µs.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Input.h"
#include "platform/sim/Backend.h"

namespace {

namespace ax = platform::ax;
namespace sim = platform::sim;

// Sixty small applications in front of one with a table of 10,000 rows (50,000 elements), made by
// generators. Reads go round the table's rows, cells and texts the way a listing visits them, each
// element once per round, so that the figures include the misses of a large world.
constexpr std::string_view kCrowdedScene = R"({"version": 1, "applications": [
  {"repeat": {"count": 60, "from": 0, "application": {"pid": 1000, "name": "앱 {i}", "windows": [
    {"frame": [0, 0, 800, 600], "tree": {"children": [
      {"repeat": {"count": 20, "from": 0, "element": {"role": "AXButton", "title": "단추 {i}", "frame": [10, 10, 20, 20]}}}]}}]}}},
  {"pid": 2000, "name": "표", "windows": [{"frame": [0, 0, 800, 600], "tree": {"children": [
    {"role": "AXTable", "frame": [0, 0, 800, 600], "children": [
      {"repeat": {"count": 10000, "from": 0, "step": [0, 20], "element": {
        "id": "r{i}", "role": "AXRow", "frame": [0, 0, 800, 20], "attributes": {"AXSelected": false, "AXIndex": {"int": "{i}"}},
        "children": [
          {"id": "r{i}c0", "role": "AXCell", "frame": [0, 0, 400, 20], "children": [
            {"id": "r{i}t0", "role": "AXStaticText",
             "attributes": {"AXValue": "보낸 사람 {i}", "AXEnabled": true, "AXSubrole": "AXTextAttachment"}}]},
          {"id": "r{i}c1", "role": "AXCell", "frame": [400, 0, 400, 20], "children": [
            {"id": "r{i}t1", "role": "AXStaticText",
             "attributes": {"AXValue": "보낸 사람 {i}", "AXEnabled": true, "AXSubrole": "AXTextAttachment"}}]}]}}}]}]}}]}]})";

struct Crowd {
  sim::Backend backend{sim::parseScene(kCrowdedScene), {sim::ClockKind::kVirtual, -1, 1, 2}};
  ax::Accessibility& ax = backend.platform().ax;
  std::vector<ax::Element> visits;
  size_t next = 0;
  Crowd() {
    for (int row = 0; row < 10000; ++row) {
      std::string n = std::to_string(row);
      for (const char* suffix : {"", "c0", "t0", "c1", "t1"})
        visits.push_back(backend.desktop().element("r" + n + suffix));
    }
  }
  const ax::Element& visit() {
    const ax::Element& e = visits[next];
    next = next + 1 == visits.size() ? 0 : next + 1;
    return e;
  }
};

void BM_SimSingleRead(benchmark::State& state) {
  Crowd crowd;
  for (auto _ : state) benchmark::DoNotOptimize(crowd.ax.copyAttribute(crowd.visit(), "AXRole"));
}
BENCHMARK(BM_SimSingleRead);

// The nine names a listing asks of every element it visits.
void BM_SimBatchedReadOf9(benchmark::State& state) {
  Crowd crowd;
  static constexpr std::string_view names[] = {"AXRole",        "AXSubrole", "AXTitle",
                                               "AXDescription", "AXValue",   "AXEnabled",
                                               "AXPosition",    "AXSize",    "AXChildren"};
  for (auto _ : state) benchmark::DoNotOptimize(crowd.ax.copyMultipleAttributes(crowd.visit(), names));
}
BENCHMARK(BM_SimBatchedReadOf9);

// The loader alone: the scene's text to the checked model, without the desktop built from it.
void BM_ParseDemoScene(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sim::parseScene(sim::kDefaultScene));
}
BENCHMARK(BM_ParseDemoScene)->Unit(benchmark::kMillisecond);

void BM_LoadDemoScene(benchmark::State& state) {
  for (auto _ : state) {
    sim::Backend backend(sim::parseScene(sim::kDefaultScene), {sim::ClockKind::kVirtual, -1, 1, 2});
    benchmark::DoNotOptimize(backend.platform());
  }
}
BENCHMARK(BM_LoadDemoScene)->Unit(benchmark::kMillisecond);

// An application with a focused field, and a listen-only session tap on a thread of its own that
// also sees events posted to a process.
constexpr std::string_view kTypingScene = R"({"version": 1, "input": {"tapsSeeProcessPosts": true},
  "applications": [{"pid": 700, "active": true, "focus": "field", "windows": [{"number": 7, "frame": [0, 0, 400, 300],
    "tree": {"children": [{"id": "field", "role": "AXTextField", "frame": [10, 10, 200, 24],
      "attributes": {"AXValue": "hello", "AXSelectedTextRange": {"range": [0, 0]}}}]}}]}]})";

struct Listened {
  sim::Backend backend{sim::parseScene(kTypingScene), {sim::ClockKind::kVirtual, -1, 1, 2}};
  platform::Platform& p = backend.platform();
  int seen = 0;
  bool stop = false;
  std::unique_ptr<platform::Thread> thread = p.runtime.spawn("tap", [this] {
    auto& loop = p.runtime.currentLoop();
    auto tap = p.taps.createSessionTap(platform::input::TapMode::kListenOnly,
                                       platform::input::maskOf({platform::input::kKeyDown}), loop,
                                       [this](uint32_t, const platform::input::Event&) { return ++seen, true; });
    while (!stop) loop.runOnce({.seconds = 1000});
  });
  ~Listened() {
    stop = true;
    p.runtime.mainLoop().perform([] {});
    thread->join();
  }
};

// One left-arrow key down posted to the process: the router hands it to the tap, logs and
// journals it, and the field moves its caret (already at the start, so nothing changes). The tap's
// thread runs its callbacks whenever the poster waits, here after every `batch` posts.
void BM_PostToListeningTapAndApplication(benchmark::State& state) {
  const int64_t batch = state.range(0);
  auto run = std::make_unique<Listened>();
  run->p.runtime.sleep(0);  // the tap is made
  auto key = run->p.events.keyEvent(nullptr, 123, true);
  int64_t posted = 0;
  for (auto _ : state) {
    run->p.events.postToProcess(700, *key);
    if (++posted % batch == 0) run->p.runtime.sleep(0);
    // Every event stays in the log and the journal: start afresh now and then, off the clock.
    if (posted % 20000 == 0) {
      state.PauseTiming();
      run.reset();
      run = std::make_unique<Listened>();
      run->p.runtime.sleep(0);
      key = run->p.events.keyEvent(nullptr, 123, true);
      state.ResumeTiming();
    }
  }
  run->p.runtime.sleep(0);
  state.counters["tapSaw"] = run->seen;
}
BENCHMARK(BM_PostToListeningTapAndApplication)->Arg(1)->Arg(64);

}  // namespace
