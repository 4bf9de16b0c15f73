// The runtime behind the seam: threads, waits, run loops and timers on the one-at-a-time
// scheduler, under the real or the virtual clock.
#pragma once

#include <memory>

#include "platform/Runtime.h"
#include "platform/Stdio.h"
#include "platform/sim/Scheduler.h"

namespace platform::sim {

class SimRunLoop;

class SimRuntime final : public Runtime {
 public:
  // The calling thread becomes the main thread. Under the virtual clock the uptime starts at
  // `uptime` and the wall clock at `wallClock`; under the real clock both are the machine's.
  SimRuntime(ClockKind clock, double uptime, double wallClock, int inputFd);
  ~SimRuntime() override;

  double uptime() override;
  double wallClock() override;
  void sleep(double seconds) override;
  std::unique_ptr<Thread> spawn(std::string name, std::function<void()> body) override;
  std::unique_ptr<Semaphore> semaphore(long initial) override;
  std::unique_ptr<Mutex> mutex(std::string name) override;
  RunLoop& mainLoop() override;
  RunLoop& currentLoop() override;

  Scheduler& scheduler() { return *scheduler_; }
  // The reader whose readiness ends a run-loop slice that wakes on input.
  void setInput(LineReader* reader) { input_ = reader; }
  LineReader* input() const { return input_; }

 private:
  std::unique_ptr<Scheduler> scheduler_;
  const double virtualUptime_;
  const double virtualWall_;
  std::unique_ptr<SimRunLoop> main_;
  LineReader* input_ = nullptr;
};

}  // namespace platform::sim
