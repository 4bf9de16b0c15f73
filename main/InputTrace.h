// Where the time of one request goes: stages marked or measured along its road, and statistics of
// every accessibility call. Off unless the request asks for "profile" or TAVRIN_INPUT_TRACE is
// "1"; then every call here costs one test of a flag, because listings make thousands of calls.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Json.h"

namespace tavrin::InputTrace {

struct Stat {
  long count = 0;
  double ms = 0;
  double maxMs = 0;
};

struct State {
  // Read by accessibility calls from any thread; only the main thread writes it.
  std::atomic<bool> enabled{false};
  bool attached = false;  // the trace goes into the reply
  double started = 0;     // milliseconds on now()
  platform::Json spans = platform::Json::array();
  std::map<std::string, Stat, std::less<>> attributes;
};

State& state();

inline bool enabled() {
  return state().enabled.load(std::memory_order_relaxed);
}

// Everything back to a fresh process: off, empty.
void reset();

// Milliseconds of system uptime; the clock of every trace time.
double now();

// First begin hook of every parsed request.
void begin(const platform::Json& request);

// Records that the request reached a point of its road.
void mark(std::string_view stage);

void recordStep(std::string_view stage, double start, double end);
void recordCall(std::string_view name, double start, double end);

// Runs `body`, then hands its start and end to `Record`, also when it throws.
template <void (*Record)(std::string_view, double, double), class F>
decltype(auto) timed(std::string_view name, F&& body) {
  if (!enabled()) return body();
  struct Done {
    std::string_view name;
    double start = now();
    ~Done() { Record(name, start, now()); }
  } done{name};
  return body();
}

// Runs `body` and records it as a stage with its duration, also when it throws.
template <class F>
decltype(auto) measure(std::string_view stage, F&& body) {
  return timed<recordStep>(stage, std::forward<F>(body));
}

// Runs one accessibility call and counts it under `name`. Callers whose name costs something to
// build build it only when enabled().
template <class F>
decltype(auto) ax(std::string_view name, F&& body) {
  return timed<recordCall>(name, std::forward<F>(body));
}

// Last finish hook: writes "timing" into `dictionary` when the request asked for it, and the
// trace line to standard error when the environment asks for it.
void finish(platform::Json& dictionary);

}  // namespace tavrin::InputTrace
