#include "platform/sim/FrameworkQueue.h"

namespace platform::sim {

FrameworkQueue::FrameworkQueue(Runtime& runtime, const Scheduler& clock)
    : runtime_(runtime), clock_(clock), wake_(runtime.semaphore(0)) {}

FrameworkQueue::~FrameworkQueue() = default;

void FrameworkQueue::post(double after, std::function<void()> answer) {
  {
    std::lock_guard lk(mutex_);
    // In whole nanoseconds, as the clock counts: an answer due at 1.1 s comes at 1.1 s.
    due_.emplace(clock_.nowNanos() + toNanos(after), std::move(answer));
    if (!thread_) thread_ = runtime_.spawn("capture", [this] { serve(); });
  }
  wake_->signal();
}

void FrameworkQueue::serve() {
  for (;;) {
    std::function<void()> answer;
    double wait = kForever;
    {
      std::lock_guard lk(mutex_);
      if (!due_.empty()) {
        const Nanos left = due_.begin()->first - clock_.nowNanos();
        wait = toSeconds(left);
        if (left <= 0) {
          answer = std::move(due_.begin()->second);
          due_.erase(due_.begin());
        }
      }
    }
    if (answer) {
      answer();
    } else {
      wake_->wait(wait);
    }
  }
}

}  // namespace platform::sim
