// The request's screen grant and its foreground step: the shared screen belongs to the user and is
// borrowed only under the host's grant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
};

State& state();

// Begin hook: resets the background state, then takes the grant from "screen" (milliseconds) and
// the step to resume from "resume".
void begin(const platform::Json& request);
// End hook after every request: clears the grant, the step and the background state.
void end();
// Opens a foreground step for `need` ("mouse", "drag", "keys", "paste", "wheel", "menu", "front")
// unless one runs. The reason comes from ControlPolicy::screenReason (its failures pass through).
// Foreground steps come later: until then every step fails "needs_screen", with what lets the
// host prepare the request and send it again.
void enter(std::string_view need, std::string_view resume);
// Success finish hook: "screen": true when a foreground step ran.
void annotate(platform::Json& result);

}  // namespace tavrin::Screen
