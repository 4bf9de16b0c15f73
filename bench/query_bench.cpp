// The query gate's own costs. Goals: the gate per forwarded event and per active call, the sharing
// check included, under 20 us; a query of 2,000 reads, the program's own time apart from the
// application's, under 100 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "main/Query.h"
#include "main/Reset.h"
#include "main/Targets.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"
#include "tests/unit/ScriptDoubles.h"

namespace {

namespace fs = std::filesystem;
namespace script = platform::script;

// The notes application on a simulated desktop, its bundle with a dictionary on disk.
struct Desktop {
  Desktop() {
    fs::create_directories(root / "Notes.app" / "Contents" / "Resources");
    std::ofstream(root / "Notes.app" / "Contents" / "Resources" / "Notes.sdef") << "";
    backend = std::make_unique<platform::sim::Backend>(
        platform::sim::parseScene(R"({"version": 1, "bundles": ")" + root.string() + R"(", "applications": [
          {"pid": 501, "bundleId": "com.example.notes", "bundlePath": "Notes.app",
           "windows": [{"number": 1, "title": "메모", "frame": [0, 0, 300, 200],
                        "tree": {"children": [{"id": "notes", "role": "AXTable", "frame": [0, 0, 300, 200], "children": [
                          {"role": "AXRow", "frame": [0, 0, 300, 20], "children": [{"role": "AXStaticText", "frame": [0, 0, 300, 20], "attributes": {"AXValue": "Plan"}}]}]}]}}],
           "dictionary": {"classes": [{"name": "note", "plural": "notes", "code": "note", "rows": "notes",
                                       "properties": [{"name": "name", "code": "pnam", "attribute": "AXValue", "child": 0}]}]}}]})"),
        platform::sim::Backend::Options{platform::sim::ClockKind::kVirtual, -1, 1, 2});
  }
  ~Desktop() {
    backend.reset();
    fs::remove_all(root);
  }
  fs::path root = fs::temp_directory_path() / ("query-bench-" + std::to_string(::getpid()));
  std::unique_ptr<platform::sim::Backend> backend;
};

int16_t answered(const script::Event&, script::Reply* reply, int32_t, int16_t, int32_t, void*, void*, void*) {
  reply->parameters = {{script::kDirect, true}};
  return script::kNoErr;
}
int16_t letRun(void*) {
  return script::kNoErr;
}

std::unique_ptr<tavrin::Query::Gate> gate() {
  auto g = std::make_unique<tavrin::Query::Gate>(tavrin::Targets::app({"com.example.notes"}));
  g->saved.send = &answered;
  g->saved.active = &letRun;
  return g;
}

void BM_GatePerForwardedEvent(benchmark::State& state) {
  Desktop desktop;
  platform::Install install(desktop.backend->platform());
  tavrin::resetComponents();
  auto g = gate();
  const script::Event event{script::code("core"), script::code("getd"), script::pidAddress(501), {}};
  script::Reply reply;
  for (auto _ : state) {
    g->events = 0;
    if (tavrin::Query::send(event, &reply, script::kWaitReply, 0, -1, nullptr, nullptr, g.get())) {
      state.SkipWithError("refused");
    }
  }
}
BENCHMARK(BM_GatePerForwardedEvent)->Unit(benchmark::kMicrosecond);

void BM_GatePerActiveCall(benchmark::State& state) {
  Desktop desktop;
  platform::Install install(desktop.backend->platform());
  tavrin::resetComponents();
  auto g = gate();
  for (auto _ : state) {
    if (tavrin::Query::active(g.get())) state.SkipWithError("stopped");
  }
}
BENCHMARK(BM_GatePerActiveCall)->Unit(benchmark::kMicrosecond);

// Answers every read at once: what is left is the program's own time.
struct Instant final : script::Events {
  int16_t send(const script::Event& event, script::Reply* reply, int32_t, int32_t) override {
    if (event.eventClass == script::code("ascr")) {
      reply->parameters = {{script::kDirect, scripttest::notesTerminology()}};
    } else {
      reply->parameters = {{script::kDirect, true}};
    }
    return script::kNoErr;
  }
  std::optional<script::Descriptor> coerce(const script::Descriptor& address, script::Code to) override {
    const std::optional<pid_t> pid = script::pidOf(address);
    if (!pid) return address.type == script::kSerial ? std::optional(script::pidAddress(501)) : std::nullopt;
    return to == script::kSerial ? script::serialAddress(uint64_t(1) << 32 | uint32_t(*pid)) : script::pidAddress(*pid);
  }
  void step() override {}
};

const char* READS = "repeat with i from 1 to 2000\nexists note 1\nend repeat";

void BM_QueryOf2000ReadsOwnTime(benchmark::State& state) {
  Desktop desktop;
  Instant instant;
  std::unique_ptr<script::Scripting> own = script::ownScripting(instant);
  platform::Platform p =
      platform::replaced(desktop.backend->platform(), {.scripting = own.get(), .scriptEvents = &instant});
  platform::Install install(p);
  tavrin::resetComponents();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Query::run({"com.example.notes"}, READS));
  state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_QueryOf2000ReadsOwnTime)->Unit(benchmark::kMillisecond);

// The same with the simulated application answering each read: for comparison.
void BM_QueryOf2000ReadsWithTheApplication(benchmark::State& state) {
  Desktop desktop;
  platform::Install install(desktop.backend->platform());
  tavrin::resetComponents();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Query::run({"com.example.notes"}, READS));
  state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_QueryOf2000ReadsWithTheApplication)->Unit(benchmark::kMillisecond);

}  // namespace
