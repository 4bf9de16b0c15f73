// The simulated desktop's own cost per accessibility call, so that a reading benchmark measures the
// program and not the simulation. Goal: under 0.5 µs for a single read. Also the time to load and
// build the built-in demo scene, which must stay well under a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/sim/Backend.h"

namespace {

namespace ax = platform::ax;
namespace sim = platform::sim;

// Sixty small applications in front of one with a table of 10,000 rows (50,000 elements), written
// out in full so that the scene means the same to every version of the loader. Reads go round the
// table's rows and texts the way a listing visits them, each element once per round.
std::string crowdedScene() {
  std::string s = R"({"version": 1, "applications": [)";
  for (int app = 0; app < 60; ++app) {
    s += R"({"pid": )" + std::to_string(1000 + app) + R"(, "name": "앱 )" + std::to_string(app) +
         R"(", "windows": [{"frame": [0, 0, 800, 600], "tree": {"children": [)";
    for (int e = 0; e < 20; ++e) {
      if (e) s += ",";
      s += R"({"role": "AXButton", "title": "단추 )" + std::to_string(e) + R"(", "frame": [10, 10, 20, 20]})";
    }
    s += "]}}]},";
  }
  s += R"({"pid": 2000, "name": "표", "windows": [{"frame": [0, 0, 800, 600], "tree": {"children": [
      {"role": "AXTable", "frame": [0, 0, 800, 600], "children": [)";
  for (int row = 0; row < 10000; ++row) {
    if (row) s += ",";
    std::string n = std::to_string(row), y = std::to_string(row * 20);
    s += R"({"id": "r)" + n + R"(", "role": "AXRow", "frame": [0, )" + y +
         R"(, 800, 20], "attributes": {"AXSelected": false, "AXIndex": )" + n + R"(}, "children": [)";
    for (int cell = 0; cell < 2; ++cell) {
      if (cell) s += ",";
      std::string c = std::to_string(cell);
      s += R"({"id": "r)" + n + "c" + c + R"(", "role": "AXCell", "frame": [)" + std::to_string(cell * 400) +
           ", " + y + R"(, 400, 20], "children": [{"id": "r)" + n + "t" + c +
           R"(", "role": "AXStaticText", "attributes": {"AXValue": "보낸 사람 )" + n +
           R"(", "AXEnabled": true, "AXSubrole": "AXTextAttachment"}}]})";
    }
    s += "]}";
  }
  return s + "]}]}}]}]}";
}

struct Crowd {
  sim::Backend backend{sim::parseScene(crowdedScene()), {sim::ClockKind::kVirtual, -1, 1, 2}};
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
