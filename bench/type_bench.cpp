// Typing 100 KB of mixed text into a text area by its selected text ("ax-insert"), with every
// accessibility call timed on its way through so that the program's own share shows apart from
// the simulated desktop's (which copies and measures the whole value on each write). Goal: under
// 2 ms of the program's own time. Once as the op's work alone, once as a whole request line
// through the request handler, its parse and reply included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/Timed.h"
#include "bench/TimedAccessibility.h"
#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/ControlPolicy.h"
#include "main/Pointer.h"
#include "main/Reader.h"
#include "main/Reset.h"
#include "main/Screen.h"
#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

namespace ax = platform::ax;
namespace sim = platform::sim;
using benchtime::Clock;
using benchtime::TimedAccessibility;
using platform::Json;

constexpr std::string_view SCENE =
    R"({"version": 1, "applications": [{"pid": 700, "bundleId": "com.example.editor",
  "active": true, "focus": "body", "windows": [{"number": 1, "title": "문서", "frame": [0, 0, 1200, 900],
  "focused": true, "tree": {"children": [
    {"id": "body", "role": "AXTextArea", "frame": [10, 10, 1100, 800],
     "settable": ["AXSelectedTextRange", "AXSelectedText"],
     "attributes": {"AXValue": "", "AXSelectedTextRange": {"range": [0, 0]}}}]}}]}]})";

const tavrin::Target EDITOR{"com.example.editor"};

// Latin, Hangul, accents as combining marks, emoji and line breaks of every kind: 100 KB.
const std::string& text() {
  static const std::string out = [] {
    const std::string pieces[] = {"The quick brown fox ",
                                  "다람쥐 헌 쳇바퀴에 타고파 ",
                                  "e\u0301te\u0301 ",
                                  "👩‍👩‍👧 ",
                                  "\r\n",
                                  "line\n",
                                  "\u2028",
                                  "tab\tend "};
    std::string s;
    for (size_t i = 0; s.size() < 100 * 1024; i = (i + 3) % std::size(pieces)) s += pieces[i];
    return s;
  }();
  return out;
}

struct Desk {
  Desk()
      : backend(sim::parseScene(SCENE), {sim::ClockKind::kVirtual, -1, 1, 2}), timed(backend.platform().ax) {}
  sim::Backend backend;
  TimedAccessibility timed;
  platform::Platform p = platform::replaced(backend.platform(), {.ax = &timed});
};

void report(benchmark::State& state, const TimedAccessibility& timed, Clock::duration total) {
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations());
  };
  state.counters["program_ms"] = ms(total - timed.spent);
  state.counters["desktop_ms"] = ms(timed.spent);
  state.counters["calls"] = double(timed.calls) / double(state.iterations());
}

void BM_AxInsert100KB(benchmark::State& state) {
  Desk desk;
  platform::Install install(desk.p);
  tavrin::resetComponents();
  const Json request = {{"op", "type"}, {"bundle", "com.example.editor"}};
  tavrin::ControlPolicy::begin(request);
  tavrin::Activity::start();
  tavrin::Screen::begin(request);
  tavrin::Pointer::begin(request);
  const ax::Element body = desk.backend.desktop().element("body");
  const ax::Element win = *tavrin::AXAttr::element(body, "AXWindow");
  Json result = tavrin::Actions::type(EDITOR, win, body, text(), false);
  Clock::duration total{};
  desk.timed.spent = {};
  desk.timed.calls = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    result = tavrin::Actions::type(EDITOR, win, body, text(), false);
    total += Clock::now() - start;
  }
  report(state, desk.timed, total);
  if (result.value("via", "") != "ax-insert" || result.value("verified", false) != true) {
    state.SkipWithError("the text did not go in by its selected text");
  }
  tavrin::resetComponents();
}
BENCHMARK(BM_AxInsert100KB)->Unit(benchmark::kMillisecond);

void BM_AxInsert100KBRequest(benchmark::State& state) {
  Desk desk;
  platform::Install install(desk.p);
  tavrin::resetComponents();
  const ax::Element body = desk.backend.desktop().element("body");
  const std::string line = Json{
      {"op", "type"},
      {"bundle", "com.example.editor"},
      {"ref", tavrin::Reader::refs(EDITOR).id(body)},
      {"text", text()}}.dump();
  std::string reply = tavrin::handle(line);
  Clock::duration total{};
  desk.timed.spent = {};
  desk.timed.calls = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    reply = tavrin::handle(line);
    total += Clock::now() - start;
  }
  report(state, desk.timed, total);
  if (reply.find(R"("via":"ax-insert")") == std::string::npos)
    state.SkipWithError(reply.substr(0, 200).c_str());
  tavrin::resetComponents();
}
BENCHMARK(BM_AxInsert100KBRequest)->Unit(benchmark::kMillisecond);

}  // namespace
