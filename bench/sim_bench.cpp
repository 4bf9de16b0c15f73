// The simulated desktop's own cost per accessibility call, so that a reading benchmark measures the
// program and not the simulation. Goal: under 0.5 µs for a single read. Also the time to load and
// build the built-in demo scene, which must stay well under a second.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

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
  const std::vector<std::string> names = {"AXRole",    "AXSubrole",  "AXTitle", "AXDescription", "AXValue",
                                          "AXEnabled", "AXPosition", "AXSize",  "AXChildren"};
  for (auto _ : state) benchmark::DoNotOptimize(crowd.ax.copyMultipleAttributes(crowd.visit(), names));
}
BENCHMARK(BM_SimBatchedReadOf9);

void BM_LoadDemoScene(benchmark::State& state) {
  for (auto _ : state) {
    sim::Backend backend(sim::parseScene(sim::kDefaultScene), {sim::ClockKind::kVirtual, -1, 1, 2});
    benchmark::DoNotOptimize(backend.platform());
  }
}
BENCHMARK(BM_LoadDemoScene)->Unit(benchmark::kMillisecond);

}  // namespace
