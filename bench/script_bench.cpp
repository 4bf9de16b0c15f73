// The command path's own costs. Goals: Commands::prepare of a 48,000-byte command under 5 ms; the
// compile of its wrapped source under 10 ms; the runner's cost per event, the application's
// answer left out, under 10 us; the filter on the worst text within 2× of an ordinary literal;
// scripts that would build without end stopped under 1 GB; a command whose result would make a
// 755 MB reply line answered in a line under 32 MB, under 400 MB.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/Peak.h"
#include "main/Commands.h"
#include "main/Fail.h"
#include "main/Reset.h"
#include "main/tavrin-mac.h"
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

// A notes application with a dictionary on a simulated desktop, installed as the platform.
struct NotesDesk {
  NotesDesk() {
    fs::create_directories(root / "Notes.app" / "Contents" / "Resources");
    std::ofstream(root / "Notes.app" / "Contents" / "Resources" / "Notes.sdef") << "";
  }
  ~NotesDesk() { fs::remove_all(root); }
  const fs::path root = fs::temp_directory_path() / ("script-bench-" + std::to_string(::getpid()));
  platform::sim::Backend backend{
      platform::sim::parseScene(R"({"version": 1, "bundles": ")" + root.string() +
                                R"(", "applications": [{"pid": 501, "bundleId": "com.example.notes",
                                "bundlePath": "Notes.app", "windows": [{"number": 1, "frame": [0, 0, 9, 9]}]}]})"),
      {platform::sim::ClockKind::kVirtual, -1, 1, 2}};
  platform::Install install{backend.platform()};
};

void BM_Prepare48000Bytes(benchmark::State& state) {
  NotesDesk desk;
  const std::string text = command();
  if (text.size() != 48000) state.SkipWithError("the command is not 48,000 bytes");
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Commands::prepare({"com.example.notes"}, text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Prepare48000Bytes)->Unit(benchmark::kMillisecond);

// The filter over 48,000 bytes of an open literal of escaped quotes, which a backtracking pattern
// took time in the square of its length for, beside one ordinary literal of the same length, which
// passes and has its application looked up. Goal: within 2× of each other. The literals' removal
// alone on each text shows the one pass.
std::string openEscapedQuotes() {
  std::string text = "\"";
  for (int k = 0; k < 23999; ++k) text += "\\\"";
  return text + "x";
}

std::string ordinaryLiteral() {
  return "\"" + std::string(47998, 'x') + "\"";
}

void BM_StripLiterals(benchmark::State& state, std::string (*make)()) {
  const std::string text = make();
  if (text.size() != 48000) state.SkipWithError("the command is not 48,000 bytes");
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Commands::stripLiterals(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK_CAPTURE(BM_StripLiterals, openEscapedQuotes, openEscapedQuotes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StripLiterals, ordinaryLiteral, ordinaryLiteral)->Unit(benchmark::kMicrosecond);

void BM_FilterOpenEscapedQuotes(benchmark::State& state) {
  NotesDesk desk;
  const std::string text = openEscapedQuotes();
  if (text.size() != 48000) state.SkipWithError("the command is not 48,000 bytes");
  for (auto _ : state) {
    try {
      tavrin::Commands::prepare({"com.example.notes"}, text);
      state.SkipWithError("the open literal was not refused");
    } catch (const tavrin::Fail&) {
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FilterOpenEscapedQuotes)->Unit(benchmark::kMicrosecond);

void BM_FilterOrdinaryLiteral(benchmark::State& state) {
  NotesDesk desk;
  const std::string text = ordinaryLiteral();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Commands::prepare({"com.example.notes"}, text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FilterOrdinaryLiteral)->Unit(benchmark::kMicrosecond);

// Scripts that would build without end, each run to its bound in a child process: the child's peak
// resident memory (goal: under 1 GB), and whether a bound stopped it. "return 1" is the baseline.
std::string looped(const std::string& start, int times, const std::string& step) {
  return "set x to " + start + "\nrepeat " + std::to_string(times) + " times\nset x to " + step +
         "\nend repeat\n";
}

void BM_ScriptPeak(benchmark::State& state, const std::string& source) {
  benchpeak::Peak peak;
  for (auto _ : state) {
    peak = benchpeak::peakOf([&] {
      scripttest::Session session;
      const auto s = session.instance->make(source);
      script::ScriptError error;
      if (!s || !s->compile(&error)) return 2;
      if (s->execute(&error)) return 1;
      return error.number == script::kMemFull ? 0 : 3;
    });
  }
  state.counters["peakMiB"] = peak.mebibytes;
  state.counters["stoppedByABound"] = peak.status == 0;
}
BENCHMARK_CAPTURE(BM_ScriptPeak, baseline, std::string("return 1"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptPeak, nested25ATurn,
                  looped("{}", 4000, std::string(25, '{') + "x" + std::string(25, '}')) + "count x")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptPeak, textDoubled, looped("\"aaaaaaaa\"", 40, "x & x") + "count x")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptPeak, listDoubled, looped("{\"aaaaaaaa\"}", 40, "x & x") + "count x")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptPeak, listOf4MiBTexts,
                  looped("\"aaaaaaaa\"", 19, "x & x") +
                      "set l to {}\nrepeat 2000 times\nset l to l & {x}\nend repeat\ncount l")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A text of 2^22 control characters, 30 times in a list, run as a command on the demo desk's notes
// application through handle, in a child process: 124 MiB held, inside the bounds of a run (the
// count lets go of the last doubling's result, which would take it past them), and a text form of
// 755 MB as it goes out in a reply, as the result or quoted by a run-time error (`last` " + 1").
// The reply line's bytes (goal: under 32 MB) and the child's peak resident memory (goal: under
// 400 MB).
void BM_CommandOf30LargeCopies(benchmark::State& state, const char* last) {
  std::string command = "set s to \"\x01\"\nrepeat 22 times\nset s to s & s\nend repeat\ncount s\n{s";
  for (int k = 1; k < 30; ++k) command += ", s";
  const std::string request = platform::Json{
      {"id", 1},
      {"op", "command"},
      {"bundle", "com.example.memo"},
      {"command",
       command + "}" + last}}.dump();
  benchpeak::Peak peak;
  uint64_t line = 0;
  for (auto _ : state) {
    int bytes[2];
    if (::pipe(bytes) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    peak = benchpeak::peakOf([&] {
      ::close(bytes[0]);
      platform::sim::Backend backend(platform::sim::parseScene(platform::sim::kDefaultScene),
                                     {platform::sim::ClockKind::kVirtual, -1, 1, 2});
      platform::Install install(backend.platform());
      tavrin::resetComponents();
      const uint64_t size = tavrin::handle(request).size();
      return ::write(bytes[1], &size, sizeof size) == sizeof size ? 0 : 1;
    });
    ::close(bytes[1]);
    if (::read(bytes[0], &line, sizeof line) != sizeof line) state.SkipWithError("the child gave no size");
    ::close(bytes[0]);
  }
  state.counters["replyMB"] = double(line) / 1e6;
  state.counters["peakMiB"] = peak.mebibytes;
}
BENCHMARK_CAPTURE(BM_CommandOf30LargeCopies, result, "")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandOf30LargeCopies, quoted, " + 1")->Iterations(1)->Unit(benchmark::kMillisecond);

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
