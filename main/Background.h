// The background path's per-request state, as far as the request handler reaches it.
#pragma once

#include "platform/Json.h"

namespace tavrin::Background {

struct State {
  bool sent = false;  // some background event was posted in the current request
};

State& state();

// Whether a background event was posted in the current request.
inline bool sent() {
  return state().sent;
}

// Resets the request's background state; called by Screen::begin.
void begin(const platform::Json& request);
// Clears the request's background state; called by Screen::end.
void end();
// Finish hook: reports the background path's outcome into `reply`.
void finish(platform::Json& reply);

}  // namespace tavrin::Background
