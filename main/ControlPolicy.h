// The delivery facts of the current request: which input it carries ("actionId", "observation"),
// whether any of it may have reached the target, and whether an attempt was announced. Every
// delivery path reports here, so one request never delivers the same input twice by two routes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

namespace tavrin::ControlPolicy {

inline constexpr std::string_view NOT_SENT = "not_sent";
inline constexpr std::string_view MAYBE_SENT = "maybe_sent";
inline constexpr std::string_view SENT = "sent";

struct State {
  platform::Json request = platform::Json::object();  // the request being handled
  std::string action;                                 // "actionId", empty when absent
  int64_t observation = 0;                            // "observation", truncated
  std::string delivery{NOT_SENT};
  std::optional<std::string> reason;      // why the background path was not used
  std::optional<platform::Json> control;  // the control the current input addresses
  std::optional<std::string> methodKey;   // method-memory key of that control
  bool attempted = false;                 // an input attempt was announced in this request
  // Accessibility methods a control refused: method key, a line feed and the method name, to the
  // wall-clock time of the refusal. Outlives requests.
  std::map<std::string, double, std::less<>> unsupported;
};

// How long a refusal is remembered, and how many are kept.
inline constexpr double MEMORY_SECONDS = 600;
inline constexpr size_t MEMORY_ENTRIES = 512;

// Main thread only.
State& state();

// Second begin hook: resets the per-request state from the request, which it keeps as
// state().request for the rest of the request (handle reads it from there rather than copy it).
void begin(platform::Json request);

// An input event or command reached the target.
void delivered();
// An input may or may not have reached the target; never undoes "sent".
void uncertain();

// Whether the accessibility method `method` ("ax:" + action or attribute) may be tried on the
// current control; false while a recent refusal of it is remembered.
bool supports(std::string_view method);
// The current control refused `method`.
void reject(std::string_view method);

// Finish hook: gives the focus back to the application that was in front when the request began,
// when an input of the request moved it away; reports "focusRestored".
void restoreOwner(platform::Json& reply);

// Finish hook: writes the delivery keys into `reply` when the request carries an "actionId".
void annotate(platform::Json& reply, bool failed);

}  // namespace tavrin::ControlPolicy
