// The capture framework's own thread in the simulated desktop: each answer runs once it falls
// due, earliest first, those due together in the order of their calls. One thread serves every
// call, as a system queue would, so pictures and streams answer in one order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Runtime.h"
#include "platform/sim/Scheduler.h"

namespace platform::sim {

class FrameworkQueue {
 public:
  FrameworkQueue(Runtime& runtime, const Scheduler& clock);
  ~FrameworkQueue();
  FrameworkQueue(const FrameworkQueue&) = delete;
  FrameworkQueue& operator=(const FrameworkQueue&) = delete;

  // Runs `answer` on the framework's thread `after` seconds from now. Any thread; never waits.
  void post(double after, std::function<void()> answer);

 private:
  void serve();

  Runtime& runtime_;
  const Scheduler& clock_;
  std::unique_ptr<Semaphore> wake_;
  std::mutex mutex_;  // never held across a wait
  std::multimap<Nanos, std::function<void()>> due_;
  std::unique_ptr<Thread> thread_;
};

}  // namespace platform::sim
