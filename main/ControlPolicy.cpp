#include "main/ControlPolicy.h"

#include "main/Request.h"
#include "platform/Platform.h"

namespace tavrin::ControlPolicy {

State& state() {
  static State s;
  return s;
}

void begin(platform::Json request) {
  State& s = state();
  s.request = std::move(request);
  s.action = str(s.request, "actionId").value_or("");
  // A value that is not finite or does not fit counts as absent: begin has no failure path.
  s.observation = 0;
  if (auto n = num(s.request, "observation")) s.observation = toInt64(*n).value_or(0);
  s.delivery = NOT_SENT;
  s.reason.reset();
  s.control.reset();
  s.methodKey.reset();
  s.attempted = false;
}

void delivered() {
  state().delivery = SENT;
}

void uncertain() {
  State& s = state();
  if (s.delivery != SENT) s.delivery = MAYBE_SENT;
}

namespace {

double wallNow() {
  return platform::current().runtime.wallClock();
}

std::string memoryKey(const State& s, std::string_view method) {
  std::string key = *s.methodKey;
  key += '\n';
  key += method;
  return key;
}

}  // namespace

// Before an attempt is announced (reading, revealing) refusals are neither consulted nor
// remembered, and a control without a method key has no memory at all.
bool supports(std::string_view method) {
  const State& s = state();
  if (!s.attempted || !s.methodKey) return true;
  auto it = s.unsupported.find(memoryKey(s, method));
  return it == s.unsupported.end() || wallNow() - it->second >= MEMORY_SECONDS;
}

void reject(std::string_view method) {
  State& s = state();
  if (!s.attempted || !s.methodKey) return;
  s.unsupported[memoryKey(s, method)] = wallNow();
  if (s.unsupported.size() > MEMORY_ENTRIES) {
    auto oldest = s.unsupported.begin();
    for (auto it = s.unsupported.begin(); it != s.unsupported.end(); ++it) {
      if (it->second < oldest->second) oldest = it;
    }
    s.unsupported.erase(oldest);
  }
}

// Only an input that reached the target can have moved the focus, and nothing is delivered yet.
void restoreOwner(platform::Json& reply) {}

void annotate(platform::Json& reply, bool failed) {
  const State& s = state();
  if (s.action.empty()) return;
  reply["actionId"] = s.action;
  reply["observation"] = s.observation;
  reply["delivery"] = failed && s.delivery == SENT ? std::string(MAYBE_SENT) : s.delivery;
  if (failed) reply["uncertain"] = s.delivery != NOT_SENT;
  if (s.reason) reply["backgroundReason"] = *s.reason;
  if (s.control) reply["control"] = *s.control;
}

}  // namespace tavrin::ControlPolicy
