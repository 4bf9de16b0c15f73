#include "main/Invocation.h"

#include <string_view>

namespace tavrin::Invocation {

State& state() {
  static State s;
  return s;
}

void record(int argc, const char* const* argv) {
  State& s = state();
  s.once = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--once") s.once = true;
  }
}

}  // namespace tavrin::Invocation
