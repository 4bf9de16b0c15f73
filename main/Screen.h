// The request's screen grant and its foreground step: the shared screen belongs to the user and is
// borrowed only under the host's grant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::Screen {

// Seconds: how long the user's input must have rested, how long to wait for that rest, and how
// long after the step starts the user's input is not held against it.
struct Grant {
  double idle = 2.0;
  double wait = 2.0;
  double grace = 0.0;
  friend bool operator==(const Grant&, const Grant&) = default;
};

struct State {
  std::optional<Grant> grant;  // absent when the request grants no screen
  std::string resume;          // the screen step a resent request resumes
  bool entered = false;        // a foreground step started in this request
  std::optional<platform::ax::Element> window;  // the window the step works on, once aimed
};

// The idle wait's step.
inline constexpr double IDLE_STEP = 0.05;

State& state();

// Begin hook: resets the background state, then takes the grant from "screen" (milliseconds) and
// the step to resume from "resume".
void begin(const platform::Json& request);
// End hook after every request: clears the grant, the step and the background state.
void end();
// Opens a foreground step for `need` ("mouse", "drag", "keys", "paste", "wheel", "menu", "front")
// unless one runs. The reason comes from ControlPolicy::screenReason (its failures pass through);
// without a grant it fails "needs_screen", with what lets the host prepare the request and send it
// again; then it waits for the user's input to rest ("busy" when it does not within the grant's
// wait), records what to restore and arms the guard.
void enter(std::string_view need, std::string_view resume);
// The user's input has rested for `idle` seconds; input that was the program's own last post does
// not count.
bool rested(double idle);
// A window element becomes the step's window; anything else leaves it as it is.
void aim(const std::optional<platform::ax::Element>& window);
// Success finish hook: "screen": true when a foreground step ran, and "frame" of its window while
// that is alive.
void annotate(platform::Json& result);

}  // namespace tavrin::Screen
