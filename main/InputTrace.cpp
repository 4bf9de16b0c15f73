#include "main/InputTrace.h"

#include "main/Encode.h"
#include "main/Request.h"
#include "platform/Platform.h"

namespace tavrin::InputTrace {

namespace {

bool environmentAsks() {
  static const std::string name = "TAVRIN_INPUT_TRACE";  // built once: every request asks
  auto v = platform::current().process.env(name);
  return v && *v == "1";
}

}  // namespace

State& state() {
  static State s;
  return s;
}

void reset() {
  State& s = state();
  s.enabled.store(false, std::memory_order_relaxed);
  s.attached = false;
  s.started = 0;
  s.spans = platform::Json::array();
  s.attributes.clear();
}

double now() {
  return platform::current().runtime.uptime() * 1000.0;
}

void begin(const platform::Json& request) {
  State& s = state();
  s.attached = flag(request, "profile");
  s.enabled.store(s.attached || environmentAsks(), std::memory_order_relaxed);
  s.started = now();
  s.spans.get_ref<platform::Json::array_t&>().clear();
  s.attributes.clear();
}

void mark(std::string_view stage) {
  if (!enabled()) return;
  State& s = state();
  s.spans.push_back({{"stage", stage}, {"atMs", now() - s.started}});
}

void recordStep(std::string_view stage, double start, double end) {
  State& s = state();
  s.spans.push_back({{"stage", stage}, {"atMs", start - s.started}, {"ms", end - start}});
}

void recordCall(std::string_view name, double start, double end) {
  const double ms = end - start;
  State& s = state();
  auto it = s.attributes.find(name);
  if (it == s.attributes.end()) it = s.attributes.emplace(std::string(name), Stat{}).first;
  Stat& stat = it->second;
  ++stat.count;
  stat.ms += ms;
  if (ms > stat.maxMs) stat.maxMs = ms;
}

void finish(platform::Json& dictionary) {
  State& s = state();
  if (!enabled()) return;
  platform::Json attributes = platform::Json::object();
  for (const auto& [name, stat] : s.attributes) {
    attributes[name] = {{"count", stat.count}, {"ms", stat.ms}, {"maxMs", stat.maxMs}};
  }
  platform::Json trace = {{"totalMs", now() - s.started}, {"stages", s.spans}, {"attributes", attributes}};
  if (s.attached) dictionary["timing"] = trace;
  if (environmentAsks()) writeLine(platform::current().err, {{"inputTiming", trace}});
  s.enabled.store(false, std::memory_order_relaxed);
}

}  // namespace tavrin::InputTrace
