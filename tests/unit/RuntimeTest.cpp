// The one-at-a-time runtime: virtual time moves only by waits, threads interleave by the clock and
// never by the host machine's scheduling, and the runtime comes down cleanly with threads waiting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/FdStreams.h"
#include "platform/sim/SimRuntime.h"
#include "tests/unit/Lines.h"

namespace runtime_test {

using platform::RunLoop;
using platform::sim::ClockKind;
using platform::sim::SimRuntime;

constexpr double kStart = 1000.0;

std::string at(SimRuntime& rt, const std::string& what) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f ", rt.uptime() - kStart);
  return buf + what;
}

TEST(Runtime, VirtualSleepMovesTimeByExactlyItsLength) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  rt.sleep(12.0);
  EXPECT_EQ(rt.uptime(), kStart + 12.0);
  rt.sleep(-3);  // a negative wait is no wait
  EXPECT_EQ(rt.uptime(), kStart + 12.0);
}

TEST(Runtime, WallClockFollowsTheVirtualClock) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 1.7e9, -1);
  rt.sleep(600);
  EXPECT_EQ(rt.wallClock(), 1.7e9 + 600);
}

TEST(Runtime, ThreadsRunInTheOrderOfTheirDeadlines) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  std::vector<std::string> log;
  auto a = rt.spawn("a", [&] {
    rt.sleep(1.0);
    log.push_back(at(rt, "a"));
    rt.sleep(1.0);
    log.push_back(at(rt, "a again"));
  });
  auto b = rt.spawn("b", [&] {
    rt.sleep(0.5);
    log.push_back(at(rt, "b"));
    rt.sleep(1.5);  // the same instant as a's second step, but asked for earlier: wakes first
    log.push_back(at(rt, "b again"));
  });
  log.push_back(at(rt, "main before any wait"));
  a->join();
  b->join();
  EXPECT_EQ(log, (std::vector<std::string>{"0.000 main before any wait", "0.500 b", "1.000 a",
                                           "2.000 b again", "2.000 a again"}));
}

TEST(Runtime, SemaphoreWaitTimesOutOnTheVirtualClockAndWakesOnSignal) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  auto sem = rt.semaphore(0);
  EXPECT_FALSE(sem->wait(3.0));
  EXPECT_EQ(rt.uptime(), kStart + 3.0);

  auto t = rt.spawn("signaller", [&] {
    rt.sleep(2.0);
    sem->signal();
  });
  EXPECT_TRUE(sem->wait(10.0));
  EXPECT_EQ(rt.uptime(), kStart + 5.0);
  t->join();

  auto counted = rt.semaphore(2);
  EXPECT_TRUE(counted->wait(0));
  EXPECT_TRUE(counted->wait(0));
  EXPECT_FALSE(counted->wait(0));
}

TEST(Runtime, RunLoopFiresTimersAndRunsBlocksPerformedFromOtherThreads) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  RunLoop& main = rt.mainLoop();
  std::vector<std::string> log;
  auto repeating = main.schedule(0.25, 0.25, [&] { log.push_back(at(rt, "tick")); });
  main.schedule(0.6, 0, [&] { log.push_back(at(rt, "once")); });
  auto poster = rt.spawn("poster", [&] {
    rt.sleep(0.4);
    main.perform([&] { log.push_back(at(rt, "posted")); });
  });

  // Timers do not end a pass that returns after a handled source; the posted block does.
  EXPECT_EQ(main.runOnce({.seconds = 1.0, .returnAfterSourceHandled = true}),
            RunLoop::Result::kHandledSource);
  EXPECT_EQ(log, (std::vector<std::string>{"0.250 tick", "0.400 posted"}));

  EXPECT_EQ(main.runOnce({.seconds = 0.5, .returnAfterSourceHandled = true}), RunLoop::Result::kTimedOut);
  EXPECT_EQ(rt.uptime(), kStart + 0.9);
  repeating->invalidate();
  EXPECT_EQ(main.runOnce({.seconds = 1.0, .returnAfterSourceHandled = false}), RunLoop::Result::kTimedOut);
  EXPECT_EQ(log, (std::vector<std::string>{"0.250 tick", "0.400 posted", "0.500 tick", "0.600 once",
                                           "0.750 tick"}));
  poster->join();
}

TEST(Runtime, ZeroSecondPassHandlesWhatIsQueuedWithoutWaiting) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  int ran = 0;
  rt.mainLoop().perform([&] { ++ran; });
  EXPECT_EQ(rt.mainLoop().runOnce({.seconds = 0}), RunLoop::Result::kHandledSource);
  EXPECT_EQ(rt.mainLoop().runOnce({.seconds = 0}), RunLoop::Result::kTimedOut);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(rt.uptime(), kStart);
}

TEST(Runtime, ATimerInvalidatedByAnEarlierTimerOfTheSamePassDoesNotFire) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  std::shared_ptr<platform::Timer> second;
  int fired = 0;
  rt.mainLoop().schedule(1.0, 0, [&] { second->invalidate(); });
  second = rt.mainLoop().schedule(1.0, 0, [&] { ++fired; });
  rt.mainLoop().runOnce({.seconds = 2.0, .returnAfterSourceHandled = false});
  EXPECT_EQ(fired, 0);
}

// Several threads, a repeating timer and main-queue posts; the log must come out the same however
// the host machine happens to start and schedule the threads.
std::string busyScene(int jitterMicros) {
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
  rt.scheduler().setStartJitter(jitterMicros);
  std::string log;
  RunLoop& main = rt.mainLoop();
  auto timer = main.schedule(0.1, 0.1, [&] { log += at(rt, "timer\n"); });
  std::vector<std::unique_ptr<platform::Thread>> threads;
  auto sem = rt.semaphore(0);
  for (int i = 0; i < 4; ++i) {
    threads.push_back(rt.spawn("worker" + std::to_string(i), [&, i] {
      for (int k = 0; k < 5; ++k) {
        rt.sleep(0.03 * (i + 1));
        main.perform(
            [&, i, k] { log += at(rt, "post " + std::to_string(i) + "." + std::to_string(k) + "\n"); });
        if (k == 2) sem->signal();
      }
    }));
  }
  auto waiter = rt.spawn("waiter", [&] {
    for (int n = 0; n < 4; ++n) {
      sem->wait(platform::kForever);
      main.perform([&] { log += at(rt, "all-three\n"); });
    }
  });
  while (rt.uptime() < kStart + 1.0) main.runOnce({.seconds = 0.05, .returnAfterSourceHandled = false});
  timer->invalidate();
  for (auto& t : threads) t->join();
  waiter->join();
  return log;
}

TEST(Runtime, SameBytesTwiceWhateverTheRealTimingOfThreadStarts) {
  std::string reference = busyScene(0);
  ASSERT_NE(reference.find("post 3.4"), std::string::npos);
  ASSERT_NE(reference.find("all-three"), std::string::npos);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(busyScene(3000), reference) << "run " << run;
}

TEST(Runtime, TearingDownUnwindsThreadsThatStillWait) {
  bool unwound = false;
  {
    SimRuntime rt(ClockKind::kVirtual, kStart, 0, -1);
    auto sem = rt.semaphore(0);
    auto t = rt.spawn("stuck", [&] {
      struct Guard {
        bool& flag;
        ~Guard() { flag = true; }
      } guard{unwound};
      sem->wait(platform::kForever);
      ADD_FAILURE() << "the wait returned normally";
    });
    rt.sleep(1);  // let it start waiting
  }
  EXPECT_TRUE(unwound);
}

// The host is another process: it writes whenever it likes, in real time.
struct Host {
  int fds[2];
  Host() { EXPECT_EQ(pipe(fds), 0); }
  ~Host() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void hangUp() {
    close(fds[1]);
    fds[1] = -1;
  }
};

TEST(Runtime, VirtualTimeStandsStillWhileTheHostIsAwaited) {
  Host host;
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, host.fds[0]);
  platform::sim::FdLineReader reader(rt.scheduler(), host.fds[0]);
  bool sleeperWoke = false;
  auto sleeper = rt.spawn("sleeper", [&] {
    rt.sleep(0.5);
    sleeperWoke = true;
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.write("{\"op\":\"ping\"}\n");
  });
  EXPECT_EQ(reader.poll(5.0), platform::LineReader::Poll::kReadable);
  writer.join();
  EXPECT_EQ(rt.uptime(), kStart);
  EXPECT_FALSE(sleeperWoke);
  EXPECT_EQ(linetest::next(reader), "{\"op\":\"ping\"}");
  rt.sleep(1);
  EXPECT_TRUE(sleeperWoke);
  sleeper->join();
}

TEST(Runtime, ARunLoopSliceThatWakesOnInputReturnsWhenALineArrives) {
  Host host;
  SimRuntime rt(ClockKind::kVirtual, kStart, 0, host.fds[0]);
  platform::sim::FdLineReader reader(rt.scheduler(), host.fds[0]);
  rt.setInput(&reader);
  host.write("x\n");
  EXPECT_EQ(rt.mainLoop().runOnce({.seconds = 10, .returnAfterSourceHandled = true, .wakeOnInput = true}),
            RunLoop::Result::kHandledSource);
  EXPECT_EQ(rt.uptime(), kStart);
}

TEST(Runtime, RealClockSleepsForReal) {
  SimRuntime rt(ClockKind::kReal, 0, 0, -1);
  double before = rt.uptime();
  auto t = rt.spawn("real", [&] { rt.sleep(0.02); });
  t->join();
  EXPECT_GE(rt.uptime() - before, 0.02);
}

}  // namespace runtime_test
