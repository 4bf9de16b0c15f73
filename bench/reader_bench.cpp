// The window reader's own cost, apart from the simulated desktop's: every accessibility call is
// timed on its way through, and what the calls did not take is the program's. Goals: a read of a
// 2,000-element window under 2.5 µs of the program's own time per element (5 ms a read), a
// find over a table of 10,000 rows under 50 ms, and a find repeated over 5,000 remembered rows
// under 3 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <type_traits>

#include "bench/Timed.h"
#include "bench/Forms.h"
#include "bench/TimedAccessibility.h"
#include "main/Reset.h"
#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace ax = platform::ax;
namespace sim = platform::sim;
using benchtime::Clock;
using benchtime::TimedAccessibility;

// A table of `count` messages whose first 30 show, each row two cells of text and a button.
std::string messages(int count) {
  return R"({"version": 1, "applications": [{"pid": 701, "bundleId": "com.example.table",
  "windows": [{"number": 2, "title": "받은 편지함", "frame": [0, 0, 1200, 900], "focused": true, "tree": {"children": [
    {"role": "AXScrollArea", "frame": [0, 100, 1200, 780], "children": [
      {"role": "AXTable", "frame": [0, 100, 1200, )" +
         std::to_string(26 * count) + R"(], "children": [
        {"repeat": {"count": )" +
         std::to_string(count) + R"(, "from": 1, "step": [0, 26],
          "cycle": {"from": ["이서연", "김민준", "아파트 관리사무소", "Alex Kim"], "subject": ["주간 회의록", "견적서 검토", "관리비 고지서", "Quarterly report"]},
          "element": {"role": "AXRow", "frame": [0, 100, 1200, 26], "attributes": {"AXSelected": false}, "children": [
            {"role": "AXCell", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "{from}"}}]},
            {"role": "AXCell", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "{subject} {i}번"}}]},
            {"role": "AXButton", "title": "답장"}]}}}]}]}]}}]}]})";
}

// What each iteration starts from: the program as the previous one left it, the program after
// `request` has been answered once (untimed), or a program that has answered nothing.
enum class Start { kAsLeft, kAnsweredOnce, kFresh };

// Runs `request` on `scene` and reports the program's own time apart from the desktop's.
void run(benchmark::State& state, std::string_view scene, const std::string& request,
         Start from = Start::kAsLeft) {
  sim::Backend backend(sim::parseScene(scene), {sim::ClockKind::kVirtual, -1, 1, 2});
  TimedAccessibility timed(backend.platform().ax);
  platform::Platform& real = backend.platform();
  platform::Platform p = platform::replaced(real, {.ax = &timed});
  platform::Install install(p);
  tavrin::resetComponents();
  Clock::duration total{};
  timed.spent = {};
  timed.calls = 0;
  std::string reply;
  if (from == Start::kAnsweredOnce) {
    tavrin::handle(request);
    timed.spent = {};
    timed.calls = 0;
  }
  for (auto _ : state) {
    if (from == Start::kFresh) {
      const Clock::duration spent = timed.spent;
      tavrin::resetComponents();
      timed.spent = spent;
    }
    const Clock::time_point start = Clock::now();
    reply = tavrin::handle(request);
    total += Clock::now() - start;
  }
  const platform::JsonParse parsed = platform::parseJson(reply);
  const platform::Json& result = (*parsed.value)["result"];
  const double elements = result.value("elements", 0);
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations());
  };
  state.counters["program_ms"] = ms(total - timed.spent);
  state.counters["desktop_ms"] = ms(timed.spent);
  state.counters["calls"] = double(timed.calls) / double(state.iterations());
  state.counters["elements"] = elements;
  state.counters["program_us_per_element"] = elements > 0 ? ms(total - timed.spent) * 1000 / elements : 0;
  if (!result.contains("controls")) state.SkipWithError(("no listing: " + reply.substr(0, 200)).c_str());
  tavrin::resetComponents();
}

void BM_ReadWindowOf2000Elements(benchmark::State& state) {
  run(state, benchscene::FORMS, R"({"id":1,"op":"read","bundle":"com.example.forms"})");
}
BENCHMARK(BM_ReadWindowOf2000Elements)->Unit(benchmark::kMillisecond);

// Every find reads all rows the memo does not hold; the memo, past its bound after one find,
// empties before the next, so every iteration reads the table again.
void BM_FindOver10000Rows(benchmark::State& state) {
  run(state, messages(10000),
      R"({"id":1,"op":"read","bundle":"com.example.table","find":"견적서 검토 5002번"})");
}
BENCHMARK(BM_FindOver10000Rows)->Unit(benchmark::kMillisecond);

// The last of 5,000 messages, as a user finds it after one find has read them all: 30 rows read
// again, 4,970 from the memo (goal: under 3 ms of the program's own time).
void BM_RepeatedFindOf5000Rows(benchmark::State& state) {
  run(state, messages(5000), R"({"id":1,"op":"read","bundle":"com.example.table","find":"5000번"})",
      Start::kAnsweredOnce);
}
BENCHMARK(BM_RepeatedFindOf5000Rows)->Unit(benchmark::kMillisecond);

// The same find as the first of a process: every row read ahead, then listed from the memo.
void BM_FirstFindOf5000Rows(benchmark::State& state) {
  run(state, messages(5000), R"({"id":1,"op":"read","bundle":"com.example.table","find":"5000번"})",
      Start::kFresh);
}
BENCHMARK(BM_FirstFindOf5000Rows)->Unit(benchmark::kMillisecond);

// What timing adds to the desktop's share of every seam call: an empty call timed as they are.
void BM_EmptyTimedCall(benchmark::State& state) {
  Clock::duration spent{};
  long calls = 0;
  for (auto _ : state) benchmark::DoNotOptimize(benchtime::timed(spent, [&] { return ++calls; }));
  state.counters["desktop_ns_per_call"] =
      std::chrono::duration<double, std::nano>(spent).count() / double(state.iterations());
}
BENCHMARK(BM_EmptyTimedCall);

}  // namespace
