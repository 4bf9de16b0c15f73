// Timing stand-ins for seams, so a benchmark can tell the program's own time from the simulation's.
#pragma once

#include <chrono>
#include <type_traits>
#include <utility>

namespace benchtime {

using Clock = std::chrono::steady_clock;

// Runs `call` and adds the time it took to `spent`.
template <class F>
std::invoke_result_t<F&> timed(Clock::duration& spent, F&& call) {
  const Clock::time_point start = Clock::now();
  auto result = call();
  spent += Clock::now() - start;
  return result;
}

}  // namespace benchtime
