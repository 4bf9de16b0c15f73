// How busy the target application's processes are and how much memory pressure the system is
// under, for a find with "activity".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Json.h"
#include "platform/ProcessLoad.h"
#include "platform/Workspace.h"

namespace tavrin::Load {

// A previous sample older than this is not measured against; a fresh window is.
inline constexpr double FRESH = 5.0;
// The fresh window's length.
inline constexpr double SAMPLE_SLEEP = 0.25;
// The shortest time a measurement divides by.
inline constexpr double MIN_INTERVAL = 0.05;
// Child processes read per process.
inline constexpr size_t MAX_CHILDREN = 512;
inline constexpr double MB = 1048576;

struct Sample {
  double at = 0;      // wall-clock seconds
  double cpuNs = 0;   // processor time of the measured processes
  uint64_t pageins = 0;
};

struct State {
  // By the first running instance's pid: the last sample; replaced by each measurement.
  std::map<pid_t, Sample> last;
  std::optional<platform::Timebase> timebase;  // read once
};

// Main thread only. Tests start clean with `state() = {}`.
State& state();

// {"cpu": percent of one processor, "paging": megabytes paged in per second} of the instances and
// their direct children; {} for no instance. May sleep SAMPLE_SLEEP for a fresh window.
platform::Json of(const std::vector<platform::RunningApp>& applications);

// "normal", "warning", "critical", or "unknown" when the level cannot be read.
std::string pressure();

// (processor nanoseconds, page-ins) of one process; (0, 0) when it cannot be read.
std::pair<double, uint64_t> usage(pid_t pid);

// The direct children of a process, at most MAX_CHILDREN.
std::vector<pid_t> children(pid_t pid);

}  // namespace tavrin::Load
