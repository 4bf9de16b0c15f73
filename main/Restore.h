// Putting back the user's screen after foreground steps: the state before the first step is
// recorded once and put back on request, unless the user has started working meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::Restore {

// The messaging time-out of the application elements restore talks to.
inline constexpr float MESSAGING_TIMEOUT = 1.0f;

// The screen before the first foreground step since the last restore.
struct Snap {
  pid_t pid = 0;                                   // the front application then; 0: none
  std::optional<platform::ax::Element> window;     // its focused, else main, window
  std::vector<platform::ax::Element> minimized;    // windows the steps un-minimized since
  std::vector<pid_t> hidden;                       // applications the steps un-hid since
  int64_t inputSerial = 0;                         // the activity monitor's newest input then
};

struct State {
  std::optional<Snap> snap;  // outlives requests; dropped only by restore()
};

State& state();

// Records the screen as it is, unless a snapshot is held already.
void capture();
// The window is about to be un-minimized: remembered to minimize again, once, while a snapshot is held.
void minimized(const platform::ax::Element& window);
// The application is about to be un-hidden: remembered to hide again, once, while a snapshot is held.
void hidden(pid_t pid);
// Puts the recorded screen back and drops the snapshot; with `stay`, or when the user has used
// mouse or keyboard since the capture, moves nothing. Never fails.
platform::Json restore(bool stay);

}  // namespace tavrin::Restore
