// encode of a read reply holding a 2,000-line listing with Korean text. Goal: under 1 ms.
#include <benchmark/benchmark.h>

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

void BM_EncodeListingReply(benchmark::State& state) {
  platform::Json reply = listingReply();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string line = tavrin::encode(reply);
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["line_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeListingReply)->Unit(benchmark::kMicrosecond);

}  // namespace
