// The delivery facts of the current request: which input it carries ("actionId", "observation"),
// whether any of it may have reached the target, and whether an attempt was announced. Every
// delivery path reports here, so one request never delivers the same input twice by two routes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "main/Pointer.h"
#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"
#include "platform/Workspace.h"

namespace tavrin::ControlPolicy {

inline constexpr std::string_view NOT_SENT = "not_sent";
inline constexpr std::string_view MAYBE_SENT = "maybe_sent";
inline constexpr std::string_view SENT = "sent";

// When a memory entry was stored: its uptime, and its place in the order of storing, which decides
// between entries stored at the same instant.
struct Stamp {
  double at = 0;
  uint64_t order = 0;
  friend auto operator<=>(const Stamp&, const Stamp&) = default;
};

// A delivery route that showed an effect on a control, and when.
struct Method {
  std::string route;
  Stamp stamp;
};

struct State {
  platform::Json request = platform::Json::object();  // the request being handled
  std::string action;                                 // "actionId", empty when absent
  int64_t observation = 0;                            // "observation", truncated
  std::string delivery{NOT_SENT};
  std::optional<std::string> reason;      // why the background path was not used
  std::optional<platform::Json> control;  // the control the current input addresses
  std::optional<std::string> methodKey;   // method-memory key of that control
  std::optional<std::string> preferred;   // the route that worked on this control lately
  bool attempted = false;                 // an input attempt was announced in this request
  std::optional<platform::RunningApp> owner;  // the frontmost application at request start
  Pointer::Hands ownerInput;                  // the user's input snapshot then
  int64_t readStart = 0;                      // the newest user input's serial then
  // Outlive requests. Ages are kept on the uptime clock, which a change of the wall clock does not
  // move. Routes that showed an effect, by method key:
  std::map<std::string, Method, std::less<>> methods;
  // Accessibility methods a control refused: method key, a line feed and the method name.
  std::map<std::string, Stamp, std::less<>> unsupported;
  uint64_t stored = 0;  // entries stored so far, for Stamp::order
};

// How long a route or a refusal is remembered, and how many of each are kept.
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

// Nothing reached the target yet; otherwise fails "result_pending": no other route may be tried.
void requireUndelivered();

// Runs a preparatory step (revealing the target) that leaves no delivery trace when it returns
// normally: the delivery state and the attempted flag are put back. A failure passes through and
// keeps what the step did.
void preparation(const std::function<void()>& step);

// Names the control the current input addresses: its control identity, its method key (only for a
// control with a non-empty AXIdentifier) and the route that worked on it within MEMORY_SECONDS.
// Never fails.
void identify(const Target& target, const std::optional<platform::ax::Element>& element, std::string_view operation);

// Records why the background path declines, and declines: always false.
bool unavailable(std::string reason);

// Fails "window_changed" with `message` and the fixed tail; never returns.
[[noreturn]] bool stale(const std::string& message);

// The reason that allows a foreground step for `need`; fails "result_pending" once something may
// have been delivered, and "background_unchecked" when nothing says the background path cannot serve.
std::string screenReason(std::string_view need);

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
