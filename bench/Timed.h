// Timing stand-ins for seams, so a benchmark can tell the program's own time from the simulation's.
#pragma once

#include <chrono>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace benchtime {

#if defined(__x86_64__)
// The processor's time-stamp counter in nanoseconds. Every timed seam call reads the clock twice
// and its share lands on the timed side, so the read must be cheap: the counter costs a third of a
// steady clock read on a virtual machine. Its rate is measured once, against the steady clock.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;
  static time_point now() { return time_point(duration(rep(double(__rdtsc()) * nanosPerTick))); }

 private:
  static double calibrate() {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point from = Steady::now();
    const uint64_t ticks = __rdtsc();
    Steady::time_point to;
    do {
      to = Steady::now();
    } while (to - from < std::chrono::milliseconds(20));
    return std::chrono::duration<double, std::nano>(to - from).count() / double(__rdtsc() - ticks);
  }
  static inline const double nanosPerTick = calibrate();
};
#else
using Clock = std::chrono::steady_clock;
#endif

// Runs `call` and adds the time it took to `spent`.
template <class F>
std::invoke_result_t<F&> timed(Clock::duration& spent, F&& call) {
  const Clock::time_point start = Clock::now();
  auto result = call();
  spent += Clock::now() - start;
  return result;
}

}  // namespace benchtime
