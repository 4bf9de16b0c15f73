// What the process was started with, for components that behave differently by run mode.
#pragma once

namespace tavrin::Invocation {

struct State {
  // "--once" stands anywhere among the arguments: the one reply line must be the only output, so
  // pointer and background event lines stay unwritten.
  bool once = false;
};

State& state();

// Records the command line at process start.
void record(int argc, const char* const* argv);

inline bool once() {
  return state().once;
}

}  // namespace tavrin::Invocation
