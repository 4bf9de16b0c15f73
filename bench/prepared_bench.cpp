// Saving and validating a prepared request with two targets, window captures included: a drag from
// an element ref to picture coordinates (one capture) and a drag between two points (two). The
// window is 800 by 600 points at scale 2, with a table of 200 rows of which 20 show. Goal: under
// 2 ms for each save and each validate.
#include <benchmark/benchmark.h>

#include <string>

#include "main/PreparedInput.h"
#include "main/Reader.h"
#include "main/Reset.h"
#include "main/Shot.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;
using platform::Json;

std::string scene() {
  return R"({"version": 1, "applications": [{"pid": 700, "bundleId": "com.example.mail", "active": true,
    "windows": [{"number": 70, "title": "Mail", "frame": [100, 100, 800, 600], "focused": true,
      "tree": {"children": [
        {"id": "send", "role": "AXButton", "title": "보내기", "frame": [120, 120, 80, 24]},
        {"role": "AXTextField", "title": "찾기", "frame": [220, 120, 300, 24], "attributes": {"AXValue": "보고서"}},
        {"role": "AXTable", "frame": [120, 160, 760, 480], "children": [
          {"repeat": {"count": 200, "step": [0, 24], "element":
            {"role": "AXRow", "frame": [120, 160, 760, 24], "children": [
              {"role": "AXStaticText", "frame": [124, 160, 300, 24], "attributes": {"AXValue": "메일 {i}"}},
              {"role": "AXStaticText", "frame": [430, 160, 200, 24], "attributes": {"AXValue": "보낸 이 {i}"}}]}}}]}]}}]}]})";
}

struct Prepared {
  Prepared() {
    tavrin::resetComponents();
    send = tavrin::Reader::refs(tavrin::Target{"com.example.mail"}).id(backend.desktop().element("send"));
  }
  ~Prepared() { tavrin::resetComponents(); }

  Json request(bool fromRef) const {
    Json r = {{"op", "drag"}, {"bundle", "com.example.mail"}, {"toX", 400}, {"toY", 300},
              {"shotW", 800},  {"shotH", 600}};
    if (fromRef) {
      r["ref"] = send;
    } else {
      r["x"] = 100;
      r["y"] = 100;
    }
    return r;
  }

  sim::Backend backend{sim::parseScene(scene()), {sim::ClockKind::kVirtual, -1, 1, 2}};
  platform::Install install{backend.platform()};
  std::string send;
};

void BM_Save(benchmark::State& state) {
  Prepared p;
  const Json request = p.request(state.range(0) == 1);
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::PreparedInput::save(request));
  state.SetLabel(state.range(0) == 1 ? "ref and point" : "two points");
}
BENCHMARK(BM_Save)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Validate(benchmark::State& state) {
  Prepared p;
  Json request = p.request(state.range(0) == 1);
  request["prepared"] = tavrin::PreparedInput::save(request);
  for (auto _ : state) tavrin::PreparedInput::validate(request);
  state.SetLabel(state.range(0) == 1 ? "ref and point" : "two points");
}
BENCHMARK(BM_Validate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The two shares of the above: one capture of the window as the simulated desktop draws it, and a
// snapshot of an element ref without any capture.
void BM_Capture(benchmark::State& state) {
  Prepared p;
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Shot::capture(70));
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_SnapshotWithoutCapture(benchmark::State& state) {
  Prepared p;
  const Json request = {{"op", "click"}, {"bundle", "com.example.mail"}, {"ref", p.send}};
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::PreparedInput::snapshot(request));
}
BENCHMARK(BM_SnapshotWithoutCapture)->Unit(benchmark::kMillisecond);

}  // namespace
