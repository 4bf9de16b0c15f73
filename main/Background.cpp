#include "main/Background.h"

namespace tavrin::Background {

State& state() {
  static State s;
  return s;
}

void begin(const platform::Json& request) {
  state() = State{};
}

void end() {
  state() = State{};
}

// Nothing is posted in the background yet, so there is nothing to report.
void finish(platform::Json& reply) {}

}  // namespace tavrin::Background
