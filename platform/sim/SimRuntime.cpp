#include "platform/sim/SimRuntime.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>

namespace platform::sim {

namespace {

double realtimeSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}


thread_local SimRunLoop* tlsLoop = nullptr;

}  // namespace

class SimRunLoop final : public RunLoop {
 public:
  explicit SimRunLoop(SimRuntime& runtime)
      : rt_(runtime), s_(runtime.scheduler()), self_(std::make_shared<SimRunLoop*>(this)) {}
  // Timers that outlive their loop find it gone and do nothing.
  ~SimRunLoop() override { self_.reset(); }

  Result runOnce(const Slice& slice) override {
    const Nanos end = s_.deadlineAfter(slice.seconds);
    // Under the virtual clock a host line counts only once nothing else can run, which the
    // scheduler decides; under the real clock the reader can say so at once.
    const bool askReader = slice.wakeOnInput && s_.clock() == ClockKind::kReal && rt_.input();
    bool handled = false;
    for (;;) {
      fireDueTimers();
      std::vector<std::function<void()>> blocks;  // a vector: an empty one costs no allocation
      {
        auto lk = s_.lock();
        blocks.swap(blocks_);
      }
      for (auto& b : blocks) {
        b();
        handled = true;
      }
      if (handled && slice.returnAfterSourceHandled) return Result::kHandledSource;
      if (askReader && rt_.input()->ready()) return Result::kHandledSource;
      const Nanos now = s_.nowNanos();
      if (now >= end) return handled ? Result::kHandledSource : Result::kTimedOut;
      auto lk = s_.lock();
      if (!blocks_.empty()) continue;
      Nanos deadline = end;
      if (!timers_.empty()) deadline = std::min(deadline, timers_.begin()->fire);
      if (deadline <= now) continue;
      if (s_.block(lk, &waiters_, deadline, slice.wakeOnInput) == Scheduler::Wake::kInput) {
        return Result::kHandledSource;
      }
    }
  }

  void perform(std::function<void()> block) override {
    auto lk = s_.lock();
    blocks_.push_back(std::move(block));
    s_.notifyAll(waiters_);
  }

  std::shared_ptr<Timer> schedule(double delay, double interval, std::function<void()> block) override {
    auto t = std::make_shared<SimTimer>(self_);
    t->block = std::move(block);
    t->interval = std::isfinite(interval) && interval > 0 ? toNanos(interval) : 0;
    const Nanos fire = s_.deadlineAfter(delay);
    auto lk = s_.lock();
    t->fire = fire;
    t->seq = seq_++;
    timers_.insert(Entry{t->fire, t->seq, t});
    s_.notifyAll(waiters_);
    return t;
  }

 private:
  struct SimTimer final : Timer {
    explicit SimTimer(std::weak_ptr<SimRunLoop*> loop) : loop(std::move(loop)) {}
    void invalidate() override {
      if (auto l = loop.lock()) (*l)->cancel(this);
    }
    std::weak_ptr<SimRunLoop*> loop;
    std::function<void()> block;
    Nanos interval = 0;
    Nanos fire = 0;
    uint64_t seq = 0;
    bool cancelled = false;
  };
  struct Entry {
    Nanos fire;
    uint64_t seq;
    std::shared_ptr<SimTimer> timer;
    bool operator<(const Entry& o) const { return fire != o.fire ? fire < o.fire : seq < o.seq; }
  };

  void cancel(SimTimer* t) {
    auto lk = s_.lock();
    if (t->cancelled) return;
    t->cancelled = true;
    timers_.erase(Entry{t->fire, t->seq, nullptr});
  }

  // Each timer fires at most once per pass; a repeating timer that fell behind skips the missed
  // firings, as a run loop does.
  void fireDueTimers() {
    const Nanos now = s_.nowNanos();
    std::vector<std::shared_ptr<SimTimer>> due;
    {
      auto lk = s_.lock();
      while (!timers_.empty() && timers_.begin()->fire <= now) {
        auto t = timers_.begin()->timer;
        timers_.erase(timers_.begin());
        if (t->interval > 0) {
          Nanos next = t->fire + t->interval;
          if (next <= now) next = now + t->interval - (now - t->fire) % t->interval;
          t->fire = next;
          t->seq = seq_++;
          timers_.insert(Entry{t->fire, t->seq, t});
        }
        due.push_back(std::move(t));
      }
    }
    for (size_t i = 0; i < due.size(); ++i) {
      bool live;
      {
        auto lk = s_.lock();
        // A block fired earlier in this pass may have invalidated a later timer.
        live = !due[i]->cancelled;
      }
      if (live) due[i]->block();
    }
  }

  SimRuntime& rt_;
  Scheduler& s_;
  std::shared_ptr<SimRunLoop*> self_;
  std::vector<std::function<void()>> blocks_;
  std::set<Entry> timers_;
  Scheduler::WaitList waiters_;
  uint64_t seq_ = 0;
};

namespace {

class SimSemaphore final : public Semaphore {
 public:
  SimSemaphore(Scheduler& s, long initial) : s_(s), count_(initial) {}
  void signal() override {
    auto lk = s_.lock();
    ++count_;
    s_.notifyOne(waiters_);
  }
  bool wait(double seconds) override {
    const Nanos deadline = s_.deadlineAfter(seconds);
    auto lk = s_.lock();
    while (count_ <= 0) {
      if (s_.block(lk, &waiters_, deadline, false) == Scheduler::Wake::kDeadline && count_ <= 0) return false;
    }
    --count_;
    return true;
  }

 private:
  Scheduler& s_;
  long count_;
  Scheduler::WaitList waiters_;
};

class SimThread final : public Thread {
 public:
  SimThread(Scheduler& s, std::shared_ptr<Scheduler::Completion> done) : s_(s), done_(std::move(done)) {}
  void join() override {
    auto lk = s_.lock();
    while (!done_->finished) {
      // A join has no deadline: only a teardown that gave up on the thread ends it this way.
      if (s_.block(lk, &done_->waiters, kNever, false) == Scheduler::Wake::kDeadline) return;
    }
  }

 private:
  Scheduler& s_;
  std::shared_ptr<Scheduler::Completion> done_;
};

class SimMutex final : public Mutex {
 public:
  SimMutex(Scheduler& s, std::string name) : s_(s), name_(std::move(name)) {}
  void lock() override {
    // Under one-at-a-time scheduling nobody else holds it now: a holder that waited would have
    // been stopped in its wait.
    m_.lock();
    s_.lockTaken(&name_);
  }
  void unlock() override {
    s_.lockReleased();
    m_.unlock();
  }

 private:
  Scheduler& s_;
  const std::string name_;
  std::mutex m_;
};

}  // namespace

SimRuntime::SimRuntime(ClockKind clock, double uptime, double wallClock, int inputFd)
    : scheduler_(std::make_unique<Scheduler>(clock, uptime, inputFd)),
      virtualUptime_(uptime),
      virtualWall_(wallClock),
      main_(std::make_unique<SimRunLoop>(*this)) {
  tlsLoop = main_.get();
}

SimRuntime::~SimRuntime() {
  // Threads unwind first: their run loops and blocks may still refer to the runtime.
  scheduler_.reset();
  tlsLoop = nullptr;
}

double SimRuntime::uptime() {
  return scheduler_->now();
}

double SimRuntime::wallClock() {
  if (scheduler_->clock() == ClockKind::kReal) return realtimeSeconds();
  return virtualWall_ + toSeconds(scheduler_->nowNanos() - toNanos(virtualUptime_));
}

void SimRuntime::sleep(double seconds) {
  const Nanos deadline = scheduler_->deadlineAfter(seconds);
  auto lk = scheduler_->lock();
  while (scheduler_->block(lk, nullptr, deadline, false) != Scheduler::Wake::kDeadline) {
  }
}

std::unique_ptr<Thread> SimRuntime::spawn(std::string name, std::function<void()> body) {
  auto done = std::make_shared<Scheduler::Completion>();
  scheduler_->spawn(
      std::move(name),
      [this, body = std::move(body)] {
        SimRunLoop loop(*this);
        tlsLoop = &loop;
        body();
        tlsLoop = nullptr;
      },
      done);
  return std::make_unique<SimThread>(*scheduler_, done);
}

std::unique_ptr<Semaphore> SimRuntime::semaphore(long initial) {
  return std::make_unique<SimSemaphore>(*scheduler_, initial);
}

std::unique_ptr<Mutex> SimRuntime::mutex(std::string name) {
  return std::make_unique<SimMutex>(*scheduler_, std::move(name));
}

RunLoop& SimRuntime::mainLoop() {
  return *main_;
}

RunLoop& SimRuntime::currentLoop() {
  if (!tlsLoop) {
    std::fprintf(stderr, "runtime: a thread outside the runtime asked for its run loop\n");
    std::abort();
  }
  return *tlsLoop;
}

}  // namespace platform::sim
