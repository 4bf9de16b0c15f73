// The Accessibility permission, checked before every op that reads or drives another application.
#pragma once

namespace tavrin::Access {

struct State {
  // The system's permission prompt was already shown in this process; it is shown at most once.
  bool prompted = false;
};

// Main thread only. Tests start clean with `state() = {}`.
State& state();

// Returns when the process may use accessibility; otherwise shows the system's prompt the first
// time and throws Fail "no_access" every time.
void require();

}  // namespace tavrin::Access
