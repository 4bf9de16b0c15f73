// The command path's own costs. Goals: Commands::prepare of a 48,000-byte command under 5 ms; the
// compile of its wrapped source under 10 ms; the runner's cost per event, the application's
// answer left out, under 10 us.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "main/Commands.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"
#include "tests/unit/ScriptDoubles.h"

namespace {

namespace fs = std::filesystem;
namespace script = platform::script;

// Statements with texts, Korean included, and a forbidden word inside a literal, up to 48,000
// bytes; the last line pads to the exact size.
std::string command() {
  std::string text;
  for (int k = 1; text.size() < 47000; ++k) {
    text += "set name of note " + std::to_string(k % 3 + 1) + " to \"회의록 " + std::to_string(k) +
            " — quit \\\"later\\\"\"\n";
  }
  text += "return \"" + std::string(48000 - text.size() - 9, 'x') + "\"";
  return text;
}

void BM_Prepare48000Bytes(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("script-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "Notes.app" / "Contents" / "Resources");
  std::ofstream(root / "Notes.app" / "Contents" / "Resources" / "Notes.sdef") << "";
  platform::sim::Backend backend(
      platform::sim::parseScene(R"({"version": 1, "bundles": ")" + root.string() +
                                R"(", "applications": [{"pid": 501, "bundleId": "com.example.notes",
                                "bundlePath": "Notes.app", "windows": [{"number": 1, "frame": [0, 0, 9, 9]}]}]})"),
      {platform::sim::ClockKind::kVirtual, -1, 1, 2});
  platform::Install install(backend.platform());
  const std::string text = command();
  if (text.size() != 48000) state.SkipWithError("the command is not 48,000 bytes");
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Commands::prepare({"com.example.notes"}, text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  fs::remove_all(root);
}
BENCHMARK(BM_Prepare48000Bytes)->Unit(benchmark::kMillisecond);

void BM_Compile48000Bytes(benchmark::State& state) {
  scripttest::Session session(false);
  const auto s = session.instance->make(tavrin::Commands::wrap("com.example.notes", command()));
  script::ScriptError error;
  for (auto _ : state) {
    if (!s->compile(&error)) state.SkipWithError("does not compile");
  }
}
BENCHMARK(BM_Compile48000Bytes)->Unit(benchmark::kMillisecond);

// Each turn of the loop sends one event, answered at once by a recording send procedure.
void BM_RunnerPerEvent(benchmark::State& state) {
  scripttest::Session session;
  scripttest::Recorder& recorder = session.recorder;
  recorder.answer = [](const script::Event&) { return script::Value(int64_t(3)); };
  const auto s = session.instance->make("repeat with i from 1 to 1000\nname of note i of folder \"Work\"\nend repeat");
  script::ScriptError error;
  if (!s->compile(&error)) state.SkipWithError("does not compile");
  for (auto _ : state) {
    recorder.events.clear();
    if (!s->execute(&error)) state.SkipWithError("does not run");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_RunnerPerEvent)->Unit(benchmark::kMillisecond);

}  // namespace
