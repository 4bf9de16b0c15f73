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

double deadlineAfter(double now, double seconds) {
  if (std::isnan(seconds) || seconds < 0) return now;
  return now + seconds;  // an infinite wait stays infinite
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
    double end = deadlineAfter(s_.now(), slice.seconds);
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
      if (slice.wakeOnInput && rt_.input() && rt_.input()->ready()) return Result::kHandledSource;
      double now = s_.now();
      if (now >= end) return handled ? Result::kHandledSource : Result::kTimedOut;
      auto lk = s_.lock();
      if (!blocks_.empty()) continue;
      double deadline = end;
      if (!timers_.empty()) deadline = std::min(deadline, timers_.begin()->fire);
      if (deadline <= now) continue;
      s_.block(lk, &waiters_, deadline, slice.wakeOnInput);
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
    t->interval = std::isfinite(interval) && interval > 0 ? interval : 0;
    double now = s_.now();
    auto lk = s_.lock();
    t->fire = deadlineAfter(now, delay);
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
    double interval = 0;
    double fire = 0;
    uint64_t seq = 0;
    bool cancelled = false;
  };
  struct Entry {
    double fire;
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
    double now = s_.now();
    std::vector<std::shared_ptr<SimTimer>> due;
    {
      auto lk = s_.lock();
      while (!timers_.empty() && timers_.begin()->fire <= now) {
        auto t = timers_.begin()->timer;
        timers_.erase(timers_.begin());
        if (t->interval > 0) {
          double next = t->fire + t->interval;
          if (next <= now) next = now + t->interval - std::fmod(now - t->fire, t->interval);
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
    auto lk = s_.lock();
    double deadline = kForever;
    if (!(seconds == kForever)) {
      lk.unlock();
      deadline = deadlineAfter(s_.now(), seconds);
      lk.lock();
    }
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
    while (!done_->finished) s_.block(lk, &done_->waiters, kForever, false);
  }

 private:
  Scheduler& s_;
  std::shared_ptr<Scheduler::Completion> done_;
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
  return virtualWall_ + (scheduler_->now() - virtualUptime_);
}

void SimRuntime::sleep(double seconds) {
  double deadline = deadlineAfter(scheduler_->now(), seconds);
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
