// Time, threads, waits and run loops. Every read of the clock and every wait of the program goes
// through here, so that under the virtual clock a run is a pure function of its scene and input.
//
// Threads made here run one at a time: a thread runs until it waits, then hands on. Never wait
// (sleep, semaphore, run loop) while holding a lock of your own.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace platform {

inline constexpr double kForever = std::numeric_limits<double>::infinity();

// Thrown out of a wait when the runtime is torn down (tests end while threads still wait).
// Not a std::exception on purpose: code that catches std::exception must let it pass.
struct Cancelled {};

class Semaphore {
 public:
  virtual ~Semaphore() = default;
  // Adds one to the count, waking the oldest waiter. Any thread.
  virtual void signal() = 0;
  // Takes one from the count, waiting up to `seconds` (kForever: no limit). True when taken.
  virtual bool wait(double seconds) = 0;
};

class Timer {
 public:
  virtual ~Timer() = default;
  // Stops further firings. Idempotent; safe from inside the timer's own block.
  virtual void invalidate() = 0;
};

class RunLoop {
 public:
  enum class Result { kHandledSource, kTimedOut, kFinished };
  struct Slice {
    double seconds = 0;                    // longest time the pass may wait
    bool returnAfterSourceHandled = true;  // return as soon as one block or source was handled
    bool wakeOnInput = false;              // also return when standard input has a line to read
  };
  virtual ~RunLoop() = default;
  // One pass: fires due timers and runs queued blocks, waiting up to slice.seconds for them.
  // Timers firing do not count as a handled source. Re-entrant from inside a block.
  virtual Result runOnce(const Slice& slice) = 0;
  // Queues a block to run on this loop's thread during a later pass. Any thread.
  virtual void perform(std::function<void()> block) = 0;
  // Fires `block` after `delay` seconds, then every `interval` seconds when interval > 0.
  virtual std::shared_ptr<Timer> schedule(double delay, double interval, std::function<void()> block) = 0;
};

// A lock of the program's own. Waiting (sleep, semaphore, run loop, host input) while holding one
// is a fault the runtime reports at once: every other thread that wants the lock would wait with
// it. Use it with std::lock_guard or std::unique_lock.
class Mutex {
 public:
  virtual ~Mutex() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

class Thread {
 public:
  virtual ~Thread() = default;  // does not wait for the thread
  // Waits until the thread's body has returned.
  virtual void join() = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Seconds since the machine started; never goes back.
  virtual double uptime() = 0;
  // Seconds since 1970-01-01 UTC.
  virtual double wallClock() = 0;
  // Waits `seconds` (at least one scheduling step even for 0).
  virtual void sleep(double seconds) = 0;
  // Starts a named thread with a run loop of its own; it runs once the current thread waits.
  virtual std::unique_ptr<Thread> spawn(std::string name, std::function<void()> body) = 0;
  virtual std::unique_ptr<Semaphore> semaphore(long initial) = 0;
  // A lock named for the message of a wait made while holding it.
  virtual std::unique_ptr<Mutex> mutex(std::string name) = 0;
  // The main thread's run loop; blocks performed on it form the main queue.
  virtual RunLoop& mainLoop() = 0;
  // The run loop of the calling thread.
  virtual RunLoop& currentLoop() = 0;
};

}  // namespace platform
