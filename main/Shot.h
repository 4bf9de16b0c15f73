// Pictures of other applications' windows. For now only the window number every component asks
// for; capture comes with pictures.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Accessibility.h"

namespace tavrin::Shot {

struct State {
  bool booted = false;  // the program no longer takes part in activation
};

// Never reset in a real process; tests start clean with `state() = {}`.
State& state();

// The window-server number of an accessibility window: the platform's own answer, else the first
// window of the element's process in the window list (on screen or not) whose bounds lie within
// 2 points of the element's frame on each side. Absent when neither finds one; never fails.
std::optional<uint32_t> windowID(const platform::ax::Element& element);

}  // namespace tavrin::Shot
