// One-at-a-time scheduling of real threads. Every thread that takes part (an actor) runs only
// while it holds the baton; whoever waits hands it on; when every actor waits, the scheduler moves
// the clock to the next deadline. Under the virtual clock that move is a jump, so a run depends
// only on its scene and its input, never on how the host machine schedules threads.
//
// Time is kept in whole nanoseconds, so a hundred waits of 0.01 s end at exactly one second.
//
// At one instant the order is fixed: the world's own events due then (the timeline), then actors
// whose deadlines fall then, then, once nothing can run and nothing is due, the host. Under the
// virtual clock a host line becomes visible only at that point, so how fast the host writes never
// changes what the program sees. While only the host is awaited from standard input, virtual time
// stands still; a test's control channel may declare the host silent for a while, and a host that
// speaks from the timeline does not hold time at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::sim {

enum class ClockKind { kReal, kVirtual };

// A point or span of time in nanoseconds.
using Nanos = int64_t;
inline constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

// Seconds as nanoseconds, rounded to the nearest; infinity and spans too long to hold are kNever,
// NaN and negative spans 0.
Nanos toNanos(double seconds);
inline double toSeconds(Nanos n) {
  return double(n) / 1e9;
}

class Scheduler {
 public:
  struct Actor;

  // A list of actors waiting for a notification; guarded by the scheduler's lock.
  struct WaitList {
    WaitList() = default;
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;
    // Waiters of a list that goes away can no longer be notified; they wait for their deadline
    // or for the scheduler's teardown.
    ~WaitList();
    std::deque<Actor*> waiters;
  };

  enum class Wake { kNotified, kDeadline, kInput };

  // Lets others wait for an actor's body to return.
  struct Completion {
    WaitList waiters;
    bool finished = false;
  };

  // Work outside the actors that falls due at set times: the world's timeline.
  class Events {
   public:
    virtual ~Events() = default;
    // The earliest time with work for fire(); kNever when there is none.
    virtual Nanos nextDue() = 0;
    // Does every piece of work due at or before `now`. Called while no actor runs, without the
    // scheduler's lock; it may notify waiters.
    virtual void fire(Nanos now) = 0;
  };

  // A test's control channel into the running desktop. Its commands are carried out only while
  // the program waits for the host.
  class Control {
   public:
    virtual ~Control() = default;
    // Readable when commands have arrived; -1 once the channel has closed.
    virtual int fd() const = 0;
    // Carries out every complete command that has arrived, without waiting. Called while no
    // actor runs, without the scheduler's lock.
    virtual void serve() = 0;
  };

  // The calling thread becomes the first actor and holds the baton. `inputFd` is the descriptor
  // whose readability ends a wait for the host (standard input in the program; a pipe in tests;
  // -1 for none). Under the virtual clock time starts at `virtualStart` seconds.
  Scheduler(ClockKind clock, double virtualStart, int inputFd);
  // Cancels (see cancelAll) and joins every other actor.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Unwinds every other actor, newest first, one at a time: their waits throw Cancelled, and
  // every later wait does too. An actor that waits for another while it unwinds is set aside
  // until that other has finished. Must be called by the actor that made the scheduler;
  // idempotent.
  void cancelAll();

  ClockKind clock() const { return clock_; }
  // The scheduler's clock: the machine's monotonic clock, or the virtual one. Never locks.
  Nanos nowNanos() const;
  double now() const { return toSeconds(nowNanos()); }
  // The deadline `seconds` from now; now itself for NaN and negative spans, kNever for infinity.
  Nanos deadlineAfter(double seconds) const;

  // Registers a new actor at the back of the run queue and starts its thread; it runs once every
  // actor ahead of it has waited. Where it stands does not depend on when its thread starts.
  void spawn(std::string name, std::function<void()> body, std::shared_ptr<Completion> done);

  // The scheduler's lock; hold it to touch wait lists and state shared with them.
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Blocks the calling actor (lock held) until notified through `list`, until `deadline`
  // (kNever: none) or, when `input` is set, until the host has something to read. Throws
  // Cancelled when the scheduler is being torn down. Aborts when the actor holds a program lock.
  Wake block(std::unique_lock<std::mutex>& lk, WaitList* list, Nanos deadline, bool input);
  // Makes waiters of `list` runnable (lock held); the caller keeps running.
  void notifyOne(WaitList& list);
  void notifyAll(WaitList& list);

  // The host. `pending`: a line or the end of input can be read without waiting; asked with the
  // lock held, it must not call back into the scheduler. `freezesTime`: waiting for it holds
  // virtual time still (standard input) or not (lines from the timeline).
  void setHost(std::function<bool()> pending, bool freezesTime);
  void setEvents(Events* events);
  void setControl(Control* control);
  // From now on for `seconds` the host writes nothing, so waits for it may time out.
  void hostSilentFor(double seconds);

  // Program locks held by the calling actor, so a wait while holding one aborts with a message
  // instead of deadlocking without a word. Threads outside the scheduler are not counted.
  void lockTaken(const std::string* name);
  void lockReleased();

  // Adds a random real-time delay of up to `microseconds` before each new thread takes part,
  // so tests can show that the outcome does not depend on thread start-up.
  void setStartJitter(int microseconds) { jitter_ = microseconds; }

  // Hand-offs at one virtual instant beyond which the run counts as a livelock and aborts; tests
  // of the guard lower it.
  static constexpr long kMaxHandOffsPerInstant = 1000000;
  void setMaxHandOffsPerInstant(long count) { maxHandOffs_ = count; }

 private:
  struct Timed {
    Nanos deadline;
    uint64_t seq;
    Actor* actor;
    bool operator<(const Timed& o) const {
      return deadline != o.deadline ? deadline < o.deadline : seq < o.seq;
    }
  };

  Nanos realNow() const;
  void makeRunnable(Actor* a, Wake why);
  void detach(Actor* a);
  // Wakes actors whose deadline has come; those that wait for the host too only when `hostToo`.
  bool expireDeadlines(Nanos now, bool hostToo);
  // Hands the baton on and, unless `leaving`, waits until `self` holds it again.
  void handOff(std::unique_lock<std::mutex>& lk, Actor* self, bool leaving);
  // Nothing can run: fire the world's events, serve the control channel, wait for the host or
  // move the clock, until an actor can run.
  void idle(std::unique_lock<std::mutex>& lk);
  // Fires the world's events due by `now`, with the lock released. True when any fired.
  bool fireEvents(std::unique_lock<std::mutex>& lk, Nanos now);
  bool controlReadable() const;
  void serveControl(std::unique_lock<std::mutex>& lk);
  // Waits in real time for the host or the control channel, at most until `until`.
  void waitReal(std::unique_lock<std::mutex>& lk, bool host, Nanos until);
  void wakeHostWaiters();
  // Parks the unwinding `self` with the canceller until notified.
  void park(std::unique_lock<std::mutex>& lk, Actor* self);

  const ClockKind clock_;
  const int inputFd_;
  std::atomic<Nanos> virtualNow_;
  std::mutex mutex_;
  Actor* current_ = nullptr;
  Actor* canceller_ = nullptr;
  std::deque<Actor*> runnable_;
  std::set<Timed> timed_;
  std::vector<Actor*> inputWaiters_;
  std::vector<std::unique_ptr<Actor>> actors_;
  uint64_t seq_ = 0;
  bool cancelling_ = false;
  int jitter_ = 0;
  long handOffs_ = 0;  // since the virtual clock last moved or the host spoke
  long maxHandOffs_ = kMaxHandOffsPerInstant;
  std::function<bool()> hostPending_;
  bool hostFreezesTime_ = true;
  Nanos silentUntil_ = std::numeric_limits<Nanos>::min();
  Events* events_ = nullptr;
  Control* control_ = nullptr;
};

}  // namespace platform::sim
