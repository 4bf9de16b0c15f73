#include "platform/sim/Scheduler.h"

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>

#include "platform/Runtime.h"

namespace platform::sim {

struct Scheduler::Actor {
  std::string name;
  std::condition_variable cv;
  std::thread thread;  // empty for the actor that made the scheduler
  enum class State { kRunnable, kRunning, kBlocked, kFinished } state = State::kRunnable;
  Wake wake = Wake::kNotified;
  WaitList* list = nullptr;
  bool timed = false;
  Timed timedKey{};
  bool input = false;
};

namespace {
thread_local Scheduler::Actor* tlsActor = nullptr;
thread_local const Scheduler* tlsScheduler = nullptr;

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
}  // namespace

Scheduler::WaitList::~WaitList() {
  for (Actor* a : waiters) a->list = nullptr;
}

Scheduler::Scheduler(ClockKind clock, double virtualStart, int inputFd)
    : clock_(clock), inputFd_(inputFd), virtualNow_(virtualStart) {
  if (tlsScheduler) {
    // The making thread becomes this scheduler's first actor; it cannot serve two.
    std::fprintf(stderr, "scheduler: this thread already runs under another scheduler\n");
    std::abort();
  }
  auto first = std::make_unique<Actor>();
  first->name = "main";
  first->state = Actor::State::kRunning;
  current_ = first.get();
  tlsActor = first.get();
  tlsScheduler = this;
  actors_.push_back(std::move(first));
}

Scheduler::~Scheduler() {
  cancelAll();
  for (auto& a : actors_) {
    if (a->thread.joinable()) a->thread.join();
  }
  tlsActor = nullptr;
  tlsScheduler = nullptr;
}

void Scheduler::cancelAll() {
  std::unique_lock lk(mutex_);
  Actor* self = tlsActor;
  cancelling_ = true;
  // One at a time, so unwinding keeps the rule that only one actor runs.
  for (auto& a : actors_) {
    if (a.get() == self || a->state == Actor::State::kFinished) continue;
    detach(a.get());
    a->state = Actor::State::kRunning;
    current_ = a.get();
    a->cv.notify_one();
    self->cv.wait(lk, [&] { return a->state == Actor::State::kFinished; });
  }
  current_ = self;
}

double Scheduler::realNow() const {
  return monotonicSeconds();
}

double Scheduler::now() {
  if (clock_ == ClockKind::kReal) return realNow();
  std::lock_guard lk(mutex_);
  return virtualNow_;
}

void Scheduler::spawn(std::string name, std::function<void()> body, std::shared_ptr<Completion> done) {
  std::unique_lock lk(mutex_);
  if (cancelling_) {
    if (done) done->finished = true;  // nothing runs any more
    return;
  }
  auto owned = std::make_unique<Actor>();
  Actor* a = owned.get();
  a->name = std::move(name);
  a->state = Actor::State::kRunnable;
  runnable_.push_back(a);
  actors_.push_back(std::move(owned));
  int jitter = jitter_;
  a->thread = std::thread([this, a, body = std::move(body), done = std::move(done), jitter]() mutable {
    if (jitter > 0) {
      thread_local std::mt19937 rng(std::random_device{}());
      usleep(std::uniform_int_distribution<int>(0, jitter)(rng));
    }
    pthread_setname_np(pthread_self(), a->name.substr(0, 15).c_str());
    tlsActor = a;
    tlsScheduler = this;
    std::unique_lock lk(mutex_);
    a->cv.wait(lk, [&] { return current_ == a; });
    bool cancelled = cancelling_;
    lk.unlock();
    if (!cancelled) {
      try {
        body();
      } catch (const Cancelled&) {
      } catch (const std::exception& e) {
        std::fprintf(stderr, "thread %s ended by an error: %s\n", a->name.c_str(), e.what());
        std::abort();
      }
    }
    body = nullptr;  // its captures may wait or notify while they are destroyed
    lk.lock();
    if (done) {
      done->finished = true;
      notifyAll(done->waiters);
    }
    a->state = Actor::State::kFinished;
    if (cancelling_) {
      actors_.front()->cv.notify_all();
      return;
    }
    handOff(lk, a, /*leaving=*/true);
  });
}

void Scheduler::detach(Actor* a) {
  if (a->list) {
    auto& w = a->list->waiters;
    for (auto it = w.begin(); it != w.end(); ++it) {
      if (*it == a) {
        w.erase(it);
        break;
      }
    }
    a->list = nullptr;
  }
  if (a->timed) {
    timed_.erase(a->timedKey);
    a->timed = false;
  }
  if (a->input) {
    std::erase(inputWaiters_, a);
    a->input = false;
  }
}

void Scheduler::makeRunnable(Actor* a, Wake why) {
  detach(a);
  a->wake = why;
  a->state = Actor::State::kRunnable;
  runnable_.push_back(a);
}

void Scheduler::notifyOne(WaitList& list) {
  if (!list.waiters.empty()) makeRunnable(list.waiters.front(), Wake::kNotified);
}

void Scheduler::notifyAll(WaitList& list) {
  while (!list.waiters.empty()) makeRunnable(list.waiters.front(), Wake::kNotified);
}

void Scheduler::expireDeadlines() {
  double t = clock_ == ClockKind::kReal ? realNow() : virtualNow_;
  while (!timed_.empty() && timed_.begin()->deadline <= t) {
    makeRunnable(timed_.begin()->actor, Wake::kDeadline);
  }
}

Scheduler::Wake Scheduler::block(std::unique_lock<std::mutex>& lk, WaitList* list, double deadline,
                                 bool input) {
  Actor* self = tlsActor;
  if (cancelling_) {
    if (std::uncaught_exceptions() > 0) return Wake::kDeadline;
    throw Cancelled{};
  }
  self->state = Actor::State::kBlocked;
  if (list) {
    list->waiters.push_back(self);
    self->list = list;
  }
  if (std::isfinite(deadline)) {
    self->timedKey = Timed{deadline, seq_++, self};
    timed_.insert(self->timedKey);
    self->timed = true;
  }
  if (input) {
    inputWaiters_.push_back(self);
    self->input = true;
  }
  handOff(lk, self, /*leaving=*/false);
  if (cancelling_) {
    detach(self);
    if (std::uncaught_exceptions() > 0) return Wake::kDeadline;
    throw Cancelled{};
  }
  return self->wake;
}

void Scheduler::handOff(std::unique_lock<std::mutex>& lk, Actor* self, bool leaving) {
  for (;;) {
    if (clock_ == ClockKind::kReal) expireDeadlines();
    if (!runnable_.empty()) {
      Actor* next = runnable_.front();
      runnable_.pop_front();
      next->state = Actor::State::kRunning;
      current_ = next;
      if (next == self) return;
      next->cv.notify_one();
      break;
    }
    idle(lk);
  }
  if (leaving) return;
  self->cv.wait(lk, [&] { return current_ == self; });
}

bool Scheduler::inputReadable(int timeoutMs) {
  pollfd p{inputFd_, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) return true;  // readable, hung up or failed: the reader finds out which
    if (r == 0) return false;
    if (errno != EINTR) return true;
  }
}

void Scheduler::idle(std::unique_lock<std::mutex>& lk) {
  current_ = nullptr;
  double due = timed_.empty() ? kForever : timed_.begin()->deadline;
  bool input = !inputWaiters_.empty();
  auto wakeInput = [&] {
    while (!inputWaiters_.empty()) makeRunnable(inputWaiters_.front(), Wake::kInput);
  };
  if (clock_ == ClockKind::kVirtual) {
    if (input) {
      // Time stands still while the host is awaited.
      lk.unlock();
      inputReadable(-1);
      lk.lock();
      wakeInput();
      return;
    }
    if (!std::isfinite(due)) {
      std::fprintf(stderr, "scheduler: every thread waits and nothing is due\n");
      std::abort();
    }
    if (due > virtualNow_) virtualNow_ = due;
    expireDeadlines();
    return;
  }
  if (!input && !std::isfinite(due)) {
    std::fprintf(stderr, "scheduler: every thread waits and nothing is due\n");
    std::abort();
  }
  double wait = std::isfinite(due) ? std::max(0.0, due - realNow()) : -1;
  int ms = wait < 0 ? -1 : int(std::ceil(wait * 1000));
  lk.unlock();
  bool readable = false;
  if (input) {
    readable = inputReadable(ms);
  } else if (ms > 0) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  lk.lock();
  if (readable) wakeInput();
  expireDeadlines();
}

}  // namespace platform::sim
