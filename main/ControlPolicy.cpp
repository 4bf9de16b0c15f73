#include "main/ControlPolicy.h"

#include "main/Request.h"

namespace tavrin::ControlPolicy {

State& state() {
  static State s;
  return s;
}

void begin(const platform::Json& request) {
  State& s = state();
  s.request = request;
  s.action = str(request, "actionId").value_or("");
  // A value that is not finite or does not fit counts as absent: begin has no failure path.
  s.observation = 0;
  if (auto n = num(request, "observation")) s.observation = toInt64(*n).value_or(0);
  s.delivery = kNotSent;
  s.reason.reset();
  s.control.reset();
  s.methodKey.reset();
  s.attempted = false;
}

void delivered() { state().delivery = kSent; }

void uncertain() {
  State& s = state();
  if (s.delivery != kSent) s.delivery = kMaybeSent;
}

// Without a method key (a control without identifier, or none identified yet) nothing is
// remembered and everything is allowed.
bool supports(std::string_view method) {
  const State& s = state();
  return !s.attempted || !s.methodKey;
}

void reject(std::string_view method) {}

// Only an input that reached the target can have moved the focus, and nothing is delivered yet.
void restoreOwner(platform::Json& reply) {}

void annotate(platform::Json& reply, bool failed) {
  const State& s = state();
  if (s.action.empty()) return;
  reply["actionId"] = s.action;
  reply["observation"] = s.observation;
  reply["delivery"] = failed && s.delivery == kSent ? std::string(kMaybeSent) : s.delivery;
  if (failed) reply["uncertain"] = s.delivery != kNotSent;
  if (s.reason) reply["backgroundReason"] = *s.reason;
  if (s.control) reply["control"] = *s.control;
}

}  // namespace tavrin::ControlPolicy
