#include "platform/sim/Scheduler.h"

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
  int held = 0;  // program locks held
  const std::string* heldName = nullptr;
  // Teardown: parked while unwinding until what it waits for has come.
  bool parked = false;
  bool parkNotified = false;
};

namespace {
thread_local Scheduler::Actor* tlsActor = nullptr;
thread_local const Scheduler* tlsScheduler = nullptr;

Nanos monotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanos(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void abortWith(const std::string& what) {
  std::fprintf(stderr, "scheduler: %s\n", what.c_str());
  std::abort();
}
}  // namespace

Nanos toNanos(double seconds) {
  if (!(seconds > 0)) return 0;
  // Beyond about 292 years a span no longer fits; such a wait is for ever.
  if (seconds >= 9.2e9) return kNever;
  return Nanos(std::llround(seconds * 1e9));
}

Scheduler::WaitList::~WaitList() {
  for (Actor* a : waiters) a->list = nullptr;
}

Scheduler::Scheduler(ClockKind clock, double virtualStart, int inputFd)
    : clock_(clock), inputFd_(inputFd), virtualNow_(toNanos(virtualStart)) {
  if (tlsScheduler) {
    // The making thread becomes this scheduler's first actor; it cannot serve two.
    abortWith("this thread already runs under another scheduler");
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
  canceller_ = self;
  auto unfinished = [&](Actor* a) { return a != self && a->state != Actor::State::kFinished; };
  for (;;) {
    Actor* next = nullptr;
    // Newest first: a thread's helpers are newer than it, and may be joined while it unwinds.
    for (auto it = actors_.rbegin(); it != actors_.rend() && !next; ++it) {
      Actor* a = it->get();
      if (unfinished(a) && (!a->parked || a->parkNotified)) next = a;
    }
    if (!next) {
      // Every actor left waits for another that will never come: the newest stops waiting.
      for (auto it = actors_.rbegin(); it != actors_.rend() && !next; ++it) {
        if (unfinished(it->get())) next = it->get();
      }
      if (!next) break;
      next->wake = Wake::kDeadline;
    }
    detach(next);
    std::erase(runnable_, next);
    next->parked = false;
    next->parkNotified = false;
    next->state = Actor::State::kRunning;
    current_ = next;
    next->cv.notify_one();
    // It hands the baton back when it finishes or parks.
    self->cv.wait(lk, [&] { return current_ == self; });
  }
  current_ = self;
}

Nanos Scheduler::realNow() const {
  return monotonicNanos();
}

Nanos Scheduler::nowNanos() const {
  if (clock_ == ClockKind::kReal) return realNow();
  return virtualNow_.load(std::memory_order_relaxed);
}

Nanos Scheduler::deadlineAfter(double seconds) const {
  const Nanos now = nowNanos();
  const Nanos span = toNanos(seconds);
  return span == kNever || now > kNever - span ? kNever : now + span;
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
      current_ = canceller_;
      canceller_->cv.notify_all();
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
  if (a->parked) {
    // Teardown picks it up from here.
    a->parkNotified = true;
    return;
  }
  a->state = Actor::State::kRunnable;
  runnable_.push_back(a);
}

void Scheduler::notifyOne(WaitList& list) {
  if (!list.waiters.empty()) makeRunnable(list.waiters.front(), Wake::kNotified);
}

void Scheduler::notifyAll(WaitList& list) {
  while (!list.waiters.empty()) makeRunnable(list.waiters.front(), Wake::kNotified);
}

bool Scheduler::expireDeadlines(Nanos now, bool hostToo) {
  bool any = false;
  for (auto it = timed_.begin(); it != timed_.end() && it->deadline <= now;) {
    Actor* a = it->actor;
    ++it;  // makeRunnable erases the entry just passed
    if (a->input && !hostToo) continue;
    makeRunnable(a, Wake::kDeadline);
    any = true;
  }
  return any;
}

void Scheduler::park(std::unique_lock<std::mutex>& lk, Actor* self) {
  self->parked = true;
  self->parkNotified = false;
  self->state = Actor::State::kBlocked;
  current_ = canceller_;
  canceller_->cv.notify_all();
  self->cv.wait(lk, [&] { return current_ == self; });
}

Scheduler::Wake Scheduler::block(std::unique_lock<std::mutex>& lk, WaitList* list, Nanos deadline, bool input) {
  Actor* self = tlsActor;
  if (!self) abortWith("a thread outside the scheduler waits");
  if (self->held > 0) {
    abortWith("thread \"" + self->name + "\" waits while it holds the lock \"" +
              (self->heldName ? *self->heldName : std::string("?")) + "\"; nothing else could take it");
  }
  if (cancelling_) {
    if (std::uncaught_exceptions() == 0) throw Cancelled{};
    // Unwinding: a wait for a notification is set aside until it comes (a join of a thread that
    // teardown has yet to stop); any other wait ends at once.
    if (!list || deadline != kNever) return Wake::kDeadline;
    list->waiters.push_back(self);
    self->list = list;
    park(lk, self);
    detach(self);
    return self->wake;
  }
  self->state = Actor::State::kBlocked;
  if (list) {
    list->waiters.push_back(self);
    self->list = list;
  }
  if (deadline != kNever) {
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
    if (clock_ == ClockKind::kReal) expireDeadlines(realNow(), true);
    if (!runnable_.empty()) {
      if (clock_ == ClockKind::kVirtual && ++handOffs_ > maxHandOffs_) {
        abortWith(std::to_string(maxHandOffs_) +
                  " hand-offs without the virtual clock moving: the threads wake each other for ever");
      }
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

void Scheduler::setHost(std::function<bool()> pending, bool freezesTime) {
  std::lock_guard lk(mutex_);
  hostPending_ = std::move(pending);
  hostFreezesTime_ = freezesTime;
}

void Scheduler::setEvents(Events* events) {
  std::lock_guard lk(mutex_);
  events_ = events;
}

void Scheduler::setControl(Control* control) {
  std::lock_guard lk(mutex_);
  control_ = control;
}

void Scheduler::hostSilentFor(double seconds) {
  const Nanos until = deadlineAfter(seconds);
  std::lock_guard lk(mutex_);
  silentUntil_ = until;
}

void Scheduler::lockTaken(const std::string* name) {
  if (Actor* a = tlsActor) {
    ++a->held;
    a->heldName = name;
  }
}

void Scheduler::lockReleased() {
  if (Actor* a = tlsActor) --a->held;
}

bool Scheduler::fireEvents(std::unique_lock<std::mutex>& lk, Nanos now) {
  if (!events_) return false;
  Events* events = events_;
  bool fired = false;
  lk.unlock();
  while (events->nextDue() <= now) {
    events->fire(now);
    fired = true;
  }
  lk.lock();
  return fired;
}

bool Scheduler::controlReadable() const {
  if (!control_ || control_->fd() < 0) return false;
  pollfd p{control_->fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void Scheduler::serveControl(std::unique_lock<std::mutex>& lk) {
  Control* control = control_;
  lk.unlock();
  control->serve();
  lk.lock();
}

void Scheduler::wakeHostWaiters() {
  handOffs_ = 0;  // the host moved things on
  while (!inputWaiters_.empty()) makeRunnable(inputWaiters_.front(), Wake::kInput);
}

void Scheduler::waitReal(std::unique_lock<std::mutex>& lk, bool host, Nanos until) {
  pollfd fds[2];
  nfds_t count = 0;
  if (host && inputFd_ >= 0) fds[count++] = {inputFd_, POLLIN, 0};
  if (control_ && control_->fd() >= 0) fds[count++] = {control_->fd(), POLLIN, 0};
  int ms = -1;
  if (until != kNever) {
    const Nanos left = until - realNow();
    ms = left <= 0 ? 0 : int(std::min<Nanos>((left + 999999) / 1000000, 1 << 30));
  }
  if (count == 0 && ms < 0) abortWith("every thread waits for a host that cannot write");
  lk.unlock();
  while (::poll(fds, count, ms) < 0 && errno == EINTR) {
  }
  lk.lock();
}

void Scheduler::idle(std::unique_lock<std::mutex>& lk) {
  current_ = nullptr;
  const bool real = clock_ == ClockKind::kReal;
  for (;;) {
    const Nanos now = nowNanos();
    // The world first, then the actors due at this instant.
    fireEvents(lk, now);
    expireDeadlines(now, real);
    if (!runnable_.empty()) return;
    // Nothing can run and nothing is due: the host's turn.
    const bool hostAwaited = !inputWaiters_.empty();
    // A silent host has written nothing until its silence ends, whenever its bytes came.
    const bool silent = !real && hostFreezesTime_ && silentUntil_ > now;
    if (hostAwaited) {
      if (!silent && controlReadable()) {
        serveControl(lk);
        continue;
      }
      if (!silent && hostPending_ && hostPending_()) {
        wakeHostWaiters();
        return;
      }
      if (!real && expireDeadlines(now, true)) return;
    }
    Nanos due = timed_.empty() ? kNever : timed_.begin()->deadline;
    if (events_) {
      Events* events = events_;
      lk.unlock();
      due = std::min(due, events->nextDue());
      lk.lock();
      if (!runnable_.empty()) return;
    }
    if (real) {
      if (!hostAwaited && due == kNever) abortWith("every thread waits and nothing is due");
      waitReal(lk, hostAwaited, due);
      continue;
    }
    if (hostAwaited && hostFreezesTime_) {
      if (silentUntil_ <= now) {
        // Time stands still while only the host is awaited.
        waitReal(lk, true, kNever);
        continue;
      }
      due = std::min(due, silentUntil_);
    }
    if (due == kNever) abortWith("every thread waits and nothing is due");
    if (due > now) {
      virtualNow_.store(due, std::memory_order_relaxed);
      handOffs_ = 0;
    }
  }
}

}  // namespace platform::sim
