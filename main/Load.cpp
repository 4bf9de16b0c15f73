#include "main/Load.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/Platform.h"

namespace tavrin::Load {

namespace {

Sample sample(const std::vector<pid_t>& pids) {
  Sample s;
  for (pid_t pid : pids) {
    const auto [cpuNs, pageins] = usage(pid);
    s.cpuNs += cpuNs;
    s.pageins += pageins;
  }
  return s;
}

// Counters may go back when a child exits between samples; an unsigned subtraction would then
// wrap to an enormous rate.
double difference(uint64_t current, uint64_t previous) {
  return current >= previous ? double(current - previous) : -double(previous - current);
}

}  // namespace

State& state() {
  static State s;
  return s;
}

std::pair<double, uint64_t> usage(pid_t pid) {
  platform::ProcessLoad& load = platform::current().load;
  const std::optional<platform::ProcessUsage> u = load.usage(pid);
  if (!u) return {0, 0};
  std::optional<platform::Timebase>& timebase = state().timebase;
  if (!timebase) timebase = load.timebase();
  const double ticks = double(u->userTime) + double(u->systemTime);
  const double ns = timebase->denom ? ticks * timebase->numer / timebase->denom : 0;
  return {ns, u->pageins};
}

std::vector<pid_t> children(pid_t pid) {
  std::array<pid_t, MAX_CHILDREN> slots{};
  const int n = platform::current().load.childPids(pid, slots);
  if (n <= 0) return {};
  return std::vector<pid_t>(slots.begin(), slots.begin() + std::min<size_t>(MAX_CHILDREN, size_t(n)));
}

platform::Json of(const std::vector<platform::RunningApp>& applications) {
  if (applications.empty()) return platform::Json::object();
  std::vector<pid_t> measured;
  for (const platform::RunningApp& app : applications) {
    measured.push_back(app.pid);
    for (pid_t child : children(app.pid)) measured.push_back(child);
  }
  platform::Platform& p = platform::current();
  const pid_t key = applications.front().pid;
  Sample previous;
  auto found = state().last.find(key);
  if (found != state().last.end() && p.runtime.wallClock() - found->second.at <= FRESH) {
    previous = found->second;
  } else {
    previous = sample(measured);
    previous.at = p.runtime.wallClock();
    p.runtime.sleep(SAMPLE_SLEEP);
  }
  Sample current = sample(measured);
  current.at = p.runtime.wallClock();
  state().last[key] = current;
  const double dt = std::max(MIN_INTERVAL, current.at - previous.at);
  const double cpu = std::max(0.0, (current.cpuNs - previous.cpuNs) / 1e9 / dt * 100);
  const double paging =
      std::max(0.0, difference(current.pageins, previous.pageins) * double(p.load.pageSize()) / MB / dt);
  platform::Json result = platform::Json::object();
  result["cpu"] = int64_t(std::round(cpu));
  result["paging"] = std::round(paging * 10) / 10;
  return result;
}

std::string pressure() {
  const std::optional<int32_t> level = platform::current().load.memoryPressureLevel();
  if (!level) return "unknown";
  if (*level <= 1) return "normal";
  if (*level <= 3) return "warning";
  return "critical";
}

}  // namespace tavrin::Load
