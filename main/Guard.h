// The foreground guard, as far as it reaches the rest of the program so far: the event mark the
// program writes into every event it posts, and the guard's check inside a foreground step.
#pragma once

#include <cstdint>

namespace tavrin::Guard {

// Written into the source user-data field of every event the program posts, so that the activity
// monitor and the guard never take the program's own input for the user's. Only has to be the same
// everywhere and unlikely in other programs' events: "tavrin" in ASCII.
inline constexpr int64_t MARK = 0x74617672696e;

// Refuses a step the user stopped. Only the sharing lease is watched so far: the guard's own tap
// comes with foreground steps, and none can start yet.
void check();

}  // namespace tavrin::Guard
