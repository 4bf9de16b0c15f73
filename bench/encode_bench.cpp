// encode of a read reply holding a 2,000-line listing with Korean text (goal: under 0.1 ms, or
// under 8 times a copy of its bytes), and of as much pure ASCII and pure Hangul text. Each
// benchmark copies the line it wrote as often in the same run: "x_memcpy" is its time over the
// copy's, which holds on any machine and under any load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "main/Encode.h"

namespace {

platform::Json listingReply() {
  std::string controls, text;
  const char* roles[] = {"버튼", "입력칸", "체크", "항목", "메뉴", "링크"};
  for (int i = 1; i <= 2000; ++i) {
    controls += "[e" + std::to_string(i) + "] " + roles[i % 6] + " 「저장할 문서 " + std::to_string(i) +
                " — Save/Export」 (사용 불가 · 선택됨)\n";
    if (i % 4 == 0) text += "회의록 " + std::to_string(i) + ": 다음 주 월요일 오전 10시, \"3층\" 회의실\n";
  }
  return {{"id", 17},
          {"ok", true},
          {"result",
           {{"controls", controls},
            {"text", text},
            {"window", "메모 — 회의록.txt"},
            {"pid", 501},
            {"windowId", 4242},
            {"actionId", "act-9"},
            {"observation", 3},
            {"delivery", "not_sent"}}}};
}

// A reply whose text is `piece` repeated to about the listing's size, without a byte to escape.
platform::Json textReply(std::string_view piece) {
  std::string text;
  while (text.size() < 212000) text += piece;
  return {{"id", 17}, {"ok", true}, {"result", {{"text", text}}}};
}

void encodeBesideCopy(benchmark::State& state, const platform::Json& reply) {
  using Clock = std::chrono::steady_clock;
  std::string line;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    line = tavrin::encode(reply);
    benchmark::DoNotOptimize(line);
  }
  const Clock::duration encoding = Clock::now() - start;
  std::string copy(line.size(), '\0');
  const Clock::time_point copyStart = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    std::memcpy(copy.data(), line.data(), line.size());
    benchmark::ClobberMemory();
  }
  const Clock::duration copying = Clock::now() - copyStart;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
  state.counters["line_bytes"] = double(line.size());
  state.counters["memcpy_us"] =
      std::chrono::duration<double, std::micro>(copying).count() / double(state.iterations());
  state.counters["x_memcpy"] = double(encoding.count()) / double(copying.count());
}

void BM_EncodeListingReply(benchmark::State& state) {
  encodeBesideCopy(state, listingReply());
}
BENCHMARK(BM_EncodeListingReply)->Unit(benchmark::kMicrosecond);

void BM_EncodeAsciiText(benchmark::State& state) {
  encodeBesideCopy(state, textReply("Quarterly report, revised draft 3 of 7 (final) "));
}
BENCHMARK(BM_EncodeAsciiText)->Unit(benchmark::kMicrosecond);

void BM_EncodeHangulText(benchmark::State& state) {
  encodeBesideCopy(state, textReply("다음주월요일오전열시삼층회의실에서분기보고서를검토한다"));
}
BENCHMARK(BM_EncodeHangulText)->Unit(benchmark::kMicrosecond);

}  // namespace
