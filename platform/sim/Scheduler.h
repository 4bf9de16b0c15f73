// One-at-a-time scheduling of real threads. Every thread that takes part (an actor) runs only
// while it holds the baton; whoever waits hands it on; when every actor waits, the scheduler moves
// the clock to the next deadline. Under the virtual clock that move is a jump, so a run depends
// only on its scene and its input, never on how the host machine schedules threads.
//
// Waiting for the host (standard input) is special: under the virtual clock time stands still
// while any actor waits for the host, and a host line arrives at the current virtual instant.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::sim {

enum class ClockKind { kReal, kVirtual };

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

  // The calling thread becomes the first actor and holds the baton. `inputFd` is the descriptor
  // whose readability ends a wait for input (standard input in the program; a pipe in tests).
  // Under the virtual clock time starts at `virtualStart` seconds.
  Scheduler(ClockKind clock, double virtualStart, int inputFd);
  // Cancels (see cancelAll) and joins every other actor.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Unwinds every other actor, one at a time: their waits throw Cancelled, and every later wait
  // does too. Must be called by the actor that made the scheduler; idempotent.
  void cancelAll();

  ClockKind clock() const { return clock_; }
  // Seconds on the scheduler's clock: the machine's monotonic clock, or the virtual one.
  double now();

  // Registers a new actor at the back of the run queue and starts its thread; it runs once every
  // actor ahead of it has waited. Where it stands does not depend on when its thread starts.
  void spawn(std::string name, std::function<void()> body, std::shared_ptr<Completion> done);

  // The scheduler's lock; hold it to touch wait lists and state shared with them.
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Blocks the calling actor (lock held) until notified through `list`, until `deadline` (kForever:
  // none) or, when `input` is set, until the input descriptor is readable. Throws Cancelled when
  // the scheduler is being torn down.
  Wake block(std::unique_lock<std::mutex>& lk, WaitList* list, double deadline, bool input);
  // Makes waiters of `list` runnable (lock held); the caller keeps running.
  void notifyOne(WaitList& list);
  void notifyAll(WaitList& list);
  // Adds a random real-time delay of up to `microseconds` before each new thread takes part,
  // so tests can show that the outcome does not depend on thread start-up.
  void setStartJitter(int microseconds) { jitter_ = microseconds; }

 private:
  struct Timed {
    double deadline;
    uint64_t seq;
    Actor* actor;
    bool operator<(const Timed& o) const {
      return deadline != o.deadline ? deadline < o.deadline : seq < o.seq;
    }
  };

  double realNow() const;
  void makeRunnable(Actor* a, Wake why);
  void detach(Actor* a);
  void expireDeadlines();
  // Hands the baton on and, unless `leaving`, waits until `self` holds it again.
  void handOff(std::unique_lock<std::mutex>& lk, Actor* self, bool leaving);
  // Nothing can run: wait for input or move the clock.
  void idle(std::unique_lock<std::mutex>& lk);
  bool inputReadable(int timeoutMs);

  const ClockKind clock_;
  const int inputFd_;
  double virtualNow_;
  std::mutex mutex_;
  Actor* current_ = nullptr;
  std::deque<Actor*> runnable_;
  std::set<Timed> timed_;
  std::vector<Actor*> inputWaiters_;
  std::vector<std::unique_ptr<Actor>> actors_;
  uint64_t seq_ = 0;
  bool cancelling_ = false;
  int jitter_ = 0;
};

}  // namespace platform::sim
