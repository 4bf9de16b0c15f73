// The background path's per-request state, as far as the request handler reaches it, and the
// small questions about the session and about one window that several components ask.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>

#include "platform/Accessibility.h"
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

// The screen is locked or the session is not on the console; also without any login session.
bool locked();

// The window `number` is in the on-screen window list (desktop elements left out).
bool onScreen(uint32_t number);

// The window exists, its application runs and is not hidden, it is not minimised, yet it is not on
// screen while the window server still knows it as `pid`'s: it lies on another desktop.
bool onOtherDesktop(pid_t pid, const platform::ax::Element& window, uint32_t number);

// The numbers of `pid`'s on-screen windows at layer 0.
std::set<uint32_t> windowIDs(pid_t pid);

// The frontmost application's process, after letting pending workspace news arrive; absent when
// no application is in front.
std::optional<pid_t> frontmost();

}  // namespace tavrin::Background
