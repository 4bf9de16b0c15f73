// One pointer-ready handshake with the host's answer already waiting: the will line written, the
// answer read and checked, and the window, front and landing point read again. This is what each
// announced input costs the program beyond the host's own time. Goal: under 200 µs a handshake.
#include <benchmark/benchmark.h>

#include <string>

#include "main/ControlPolicy.h"
#include "main/Pointer.h"
#include "main/Reset.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace sim = platform::sim;
using platform::Json;

// A host that has always just answered the latest will line.
class AnsweringHost final : public platform::LineReader {
 public:
  Poll poll(double) override { return Poll::kReadable; }
  Read readLine(std::string& line) override {
    line = Json{{"op", "pointer-ready"}, {"id", 7}, {"sequence", tavrin::Pointer::state().sequence}, {"allow", true}}
               .dump();
    return Read::kLine;
  }
  bool ready() override { return true; }
};

class Discard final : public platform::LineWriter {
 public:
  bool writeLine(std::string_view) override { return true; }
  void seal() override {}
};

void BM_Handshake(benchmark::State& state) {
  tavrin::resetComponents();
  sim::Backend backend(sim::parseScene(R"({"version": 1, "applications": [
    {"pid": 501, "bundleId": "com.example.front", "active": true, "windows": [{"number": 11, "frame": [0, 0, 300, 200]}]},
    {"pid": 502, "bundleId": "com.example.back", "windows": [
      {"number": 21, "frame": [400, 100, 400, 300], "tree": {"id": "win"}}]}]})"),
                       {sim::ClockKind::kVirtual, -1, 1, 2});
  AnsweringHost in;
  Discard out;
  platform::Platform p = platform::replaced(backend.platform(), {.in = &in, .out = &out});
  platform::Install install(p);
  tavrin::ControlPolicy::begin(Json{{"id", 7}, {"bundle", "com.example.back"}, {"pointer", true}});
  tavrin::Pointer::begin(tavrin::ControlPolicy::state().request);
  const platform::ax::Element win = backend.desktop().element("win");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavrin::Pointer::before(502, win, platform::ax::Point{540, 212}, "click", false));
  }
  if (tavrin::Pointer::state().sequence != int64_t(state.iterations())) state.SkipWithError("not one will line a call");
  tavrin::resetComponents();
}
BENCHMARK(BM_Handshake);

}  // namespace
