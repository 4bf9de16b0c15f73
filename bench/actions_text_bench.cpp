// Counting line breaks by character over 1 MiB of mixed text, beside a bare pass of the ICU
// character break iterator over the same bytes: what any per-character count must at least do.
// Goal: breaks within 1.5x of the bare pass.
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <string>

#include "main/Actions.h"

namespace {

// Latin, Hangul, accents as combining marks, emoji with joiners and every kind of line break.
const std::string& mixed() {
  static const std::string text = [] {
    const std::string pieces[] = {"The quick brown fox ", "다람쥐 헌 쳇바퀴에 타고파 ", "e\u0301te\u0301 ",
                                  "👩‍👩‍👧 ", "👍🏽", "\r\n", "line\n", "\u2028", "tab\tend\u2029", "\r"};
    std::string out;
    for (size_t i = 0; out.size() < (1u << 20); i = (i * 7 + 3) % std::size(pieces)) out += pieces[i];
    out.resize(1u << 20);
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    return out;
  }();
  return text;
}

void BM_Breaks(benchmark::State& state) {
  const std::string& text = mixed();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Actions::breaks(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Breaks)->Unit(benchmark::kMillisecond);

void BM_BareCharacterBreaks(benchmark::State& state) {
  const std::string& text = mixed();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText u = UTEXT_INITIALIZER;
  for (auto _ : state) {
    utext_openUTF8(&u, text.data(), int64_t(text.size()), &status);
    it->setText(&u, status);
    size_t n = 0;
    while (it->next() != icu::BreakIterator::DONE) ++n;
    benchmark::DoNotOptimize(n);
  }
  utext_close(&u);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_BareCharacterBreaks)->Unit(benchmark::kMillisecond);

}  // namespace
