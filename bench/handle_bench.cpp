// One ping through handle in process, and its two ends alone: the cost of a request that does no
// work, which every request pays on top of its op.
#include <benchmark/benchmark.h>

#include <string>

#include "main/Encode.h"
#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {

const std::string PING = R"({"id":1,"op":"ping"})";

void BM_HandlePing(benchmark::State& state) {
  platform::sim::Backend backend(platform::sim::parseScene(R"({"version":1})"),
                                 {platform::sim::ClockKind::kVirtual, -1, 1, 2});
  platform::Install install(backend.platform());
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::handle(PING));
}
BENCHMARK(BM_HandlePing);

void BM_ParsePing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::parseJson(PING));
}
BENCHMARK(BM_ParsePing);

void BM_EncodePingReply(benchmark::State& state) {
  const platform::Json reply = {{"id", 1}, {"ok", true}, {"result", {{"screen", true}, {"trusted", true}, {"version", 1}}}};
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::encode(reply));
}
BENCHMARK(BM_EncodePingReply);

}  // namespace
