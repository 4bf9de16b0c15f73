// How busy processes are: their processor time, page-ins and children, and the system's memory
// pressure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>

namespace platform {

struct ProcessUsage {
  uint64_t userTime = 0;    // in absolute-time units (see Timebase)
  uint64_t systemTime = 0;  // likewise
  uint64_t pageins = 0;     // page-ins since the process started
};

// Absolute-time units to nanoseconds: × numer ÷ denom.
struct Timebase {
  uint32_t numer = 1;
  uint32_t denom = 1;
};

class ProcessLoad {
 public:
  virtual ~ProcessLoad() = default;
  // The resource usage of one process; absent when it cannot be read (no such process).
  virtual std::optional<ProcessUsage> usage(pid_t pid) = 0;
  virtual Timebase timebase() = 0;
  // Writes the ids of the direct children of `pid` into `slots`, as many as fit, and returns how
  // many it wrote; 0 or less when there are none or on failure.
  virtual int childPids(pid_t pid, std::span<pid_t> slots) = 0;
  // The kernel's memory-pressure level; absent when it cannot be read.
  virtual std::optional<int32_t> memoryPressureLevel() = 0;
  // Bytes of one memory page.
  virtual long pageSize() = 0;
};

}  // namespace platform
