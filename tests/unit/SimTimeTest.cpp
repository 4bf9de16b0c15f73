// How the host meets virtual time: a host line is seen only once nothing else can run, due work is
// never starved by a wait for the host, time is exact, teardown ends, and the faults of a program
// (a wait while holding its lock, threads that wake each other for ever) stop the run with a word.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/FdStreams.h"
#include "platform/sim/SimRuntime.h"
#include "tests/unit/Lines.h"

namespace sim_time_test {

using platform::sim::ClockKind;
using platform::sim::FdLineReader;
using platform::sim::SimRuntime;

constexpr double kStart = 1000.0;

struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void write(const std::string& bytes) { ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

// Two requests as the request loop serves them: the first starts a thread that queues a notice on
// the main queue; the second makes one zero-second pass, as a sharing check does, and reports
// whether the notice had arrived. `paced`: the host writes the second line only a while later.
std::string twoRequests(bool paced) {
  Pipe host;
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, host.fds[0]);
  FdLineReader reader(rt.scheduler(), host.fds[0]);
  bool noticed = false;
  std::unique_ptr<platform::Thread> notifier;
  std::thread writer([&] {
    host.write("first\n");
    if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.write("second\n");
  });
  std::string log;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(reader.poll(0.04), platform::LineReader::Poll::kReadable);
    const auto line = linetest::next(reader);
    if (line == "first") {
      notifier = rt.spawn("notifier", [&] {
        rt.sleep(0);
        rt.mainLoop().perform([&] { noticed = true; });
      });
    } else {
      rt.mainLoop().runOnce({.seconds = 0});
      log += *line + (noticed ? " saw the notice" : " missed the notice");
    }
  }
  writer.join();
  notifier->join();
  return log;
}

TEST(SimTime, HowFastTheHostWritesNeverChangesWhatARequestSees) {
  EXPECT_EQ(twoRequests(false), "second saw the notice");
  EXPECT_EQ(twoRequests(true), "second saw the notice");
}

TEST(SimTime, WorkDueNowRunsBeforeTheHostIsAwaited) {
  Pipe host;
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, host.fds[0]);
  FdLineReader reader(rt.scheduler(), host.fds[0]);
  bool ranBeforeTheLine = false;
  bool lineArrived = false;
  auto t = rt.spawn("due now", [&] {
    rt.sleep(0);
    ranBeforeTheLine = !lineArrived;
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.write("x\n");
  });
  EXPECT_EQ(reader.poll(5.0), platform::LineReader::Poll::kReadable);
  lineArrived = true;
  writer.join();
  t->join();
  EXPECT_TRUE(ranBeforeTheLine);
  EXPECT_EQ(rt.uptime(), kStart);
}

TEST(SimTime, TimeIsKeptInWholeNanoseconds) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  for (int i = 0; i < 100; ++i) rt.sleep(0.01);
  EXPECT_EQ(rt.uptime(), kStart + 1.0);
  int ticks = 0;
  auto timer = rt.mainLoop().schedule(0.08, 0.08, [&] { ++ticks; });
  while (rt.uptime() < kStart + 1.8) rt.mainLoop().runOnce({.seconds = 0.01, .returnAfterSourceHandled = false});
  timer->invalidate();
  EXPECT_EQ(ticks, 10);  // 0.08 × 10 = 0.8 s exactly, not a hair short of it
}

// A thread that waits for another while it unwinds, as a guard that joins a helper does.
struct JoinOnExit {
  platform::Thread* thread;
  std::vector<std::string>& log;
  std::string what;
  ~JoinOnExit() {
    thread->join();
    log.push_back(what);
  }
};

TEST(SimTime, TeardownEndsWhenUnwindingThreadsJoinOthersAndJoinsReallyWait) {
  struct Case {
    bool newerJoinsOlder;
    std::vector<std::string> log;
  } cases[] = {
      {false, {"helper unwound", "owner unwound", "owner joined helper"}},
      {true, {"newer unwound", "older unwound", "newer joined older"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    {
      // The handles outlive the runtime, as a component's own threads do.
      std::unique_ptr<platform::Thread> first, second;
      SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
      auto never = rt.semaphore(0);
      auto waitForEver = [&](std::string name) {
        struct Unwound {
          std::vector<std::string>& log;
          std::string name;
          ~Unwound() { log.push_back(name + " unwound"); }
        } unwound{log, std::move(name)};
        never->wait(platform::kForever);
      };
      if (!c.newerJoinsOlder) {
        first = rt.spawn("owner", [&] {
          second = rt.spawn("helper", [&] { waitForEver("helper"); });
          JoinOnExit guard{second.get(), log, "owner joined helper"};
          waitForEver("owner");
        });
      } else {
        first = rt.spawn("older", [&] { waitForEver("older"); });
        second = rt.spawn("newer", [&] {
          JoinOnExit guard{first.get(), log, "newer joined older"};
          waitForEver("newer");
        });
      }
      rt.sleep(1);
    }
    EXPECT_EQ(log, c.log);
  }
}

void waitWhileHoldingALock() {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  auto lock = rt.mutex("Activity.lock");
  std::lock_guard held(*lock);
  rt.sleep(0.05);
}

TEST(SimTimeDeathTest, AWaitWhileHoldingAProgramLockStopsTheRunWithItsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(waitWhileHoldingALock(), "thread \"main\" waits while it holds the lock \"Activity.lock\"");
}

TEST(SimTime, ALockReleasedBeforeTheWaitIsFine) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  auto lock = rt.mutex("Guard.lock");
  int value = 0;
  auto t = rt.spawn("other", [&] {
    std::lock_guard held(*lock);
    ++value;
  });
  {
    std::lock_guard held(*lock);
    ++value;
  }
  rt.sleep(0.05);
  t->join();
  EXPECT_EQ(value, 2);
}

void wakeEachOtherForEver() {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  rt.scheduler().setMaxHandOffsPerInstant(1000);
  auto ping = rt.semaphore(0);
  auto pong = rt.semaphore(0);
  auto t = rt.spawn("pong", [&] {
    for (;;) {
      ping->wait(platform::kForever);
      pong->signal();
    }
  });
  for (;;) {
    ping->signal();
    pong->wait(platform::kForever);
  }
}

TEST(SimTimeDeathTest, ThreadsThatWakeEachOtherForEverWithoutTimeMovingAreStopped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(wakeEachOtherForEver(), "1000 hand-offs without the virtual clock moving");
}

}  // namespace sim_time_test
