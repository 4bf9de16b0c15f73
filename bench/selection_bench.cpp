// The selection signature of a full row (the row, eight cells, eight texts in each: the walk
// stops at 24 elements) on the simulated desktop, beside the same accessibility calls made bare
// through the seam, so that the program's own share shows. Goal: a signature under 60 us.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "main/Reset.h"
#include "main/Selection.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace ax = platform::ax;
namespace sim = platform::sim;

const char* const kScene = R"({"version": 1, "applications": [{"pid": 600, "bundleId": "com.example.list",
  "active": true, "windows": [{"number": 60, "title": "main", "frame": [0, 0, 800, 600], "tree": {"children": [
    {"id": "table", "role": "AXTable", "frame": [10, 10, 700, 500], "children": [
      {"id": "row", "role": "AXRow", "title": "Quarterly report", "frame": [10, 10, 700, 20],
       "attributes": {"AXSelected": true, "AXIdentifier": "row-17"}, "children": [
        {"repeat": {"count": 8, "element": {"role": "AXCell", "title": "column {i}", "children": [
          {"repeat": {"count": 8, "element":
            {"role": "AXStaticText", "attributes": {"AXValue": "cell text {i}", "AXDescription": "d"}}}}]}}}]}]}]}}]}]})";

struct Desk {
  sim::Backend backend{sim::parseScene(kScene), {sim::ClockKind::kVirtual, -1, 1, 2}};
  platform::Install install{backend.platform()};
  ax::Element row = backend.desktop().element("row");
  Desk() { tavrin::resetComponents(); }
};

void BM_SignatureOfAFullRow(benchmark::State& state) {
  Desk desk;
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Selection::signature(desk.row));
}
BENCHMARK(BM_SignatureOfAFullRow)->Unit(benchmark::kMicrosecond);

// The desktop's share: the 24 batched reads and the children lists the walk asks for.
void BM_TheSameCallsBare(benchmark::State& state) {
  Desk desk;
  ax::Accessibility& a = desk.backend.platform().ax;
  static constexpr std::string_view names[] = {"AXRole", "AXIdentifier", "AXTitle", "AXDescription",
                                               "AXValue"};
  for (auto _ : state) {
    int visited = 1;
    benchmark::DoNotOptimize(a.copyMultipleAttributes(desk.row, names));
    auto children = a.copyAttribute(desk.row, "AXChildren");
    for (const ax::Value& child : *children.value.get<ax::Array>()) {
      if (visited == 24) break;
      const ax::Element& c = *child.get<ax::Element>();
      benchmark::DoNotOptimize(a.copyMultipleAttributes(c, names));
      ++visited;
      auto grand = a.copyAttribute(c, "AXChildren");
      for (const ax::Value& g : *grand.value.get<ax::Array>()) {
        if (visited == 24) break;
        benchmark::DoNotOptimize(a.copyMultipleAttributes(*g.get<ax::Element>(), names));
        ++visited;
      }
    }
  }
}
BENCHMARK(BM_TheSameCallsBare)->Unit(benchmark::kMicrosecond);

}  // namespace
