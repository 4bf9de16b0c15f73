// Stand-ins for the watch benchmarks: records that go nowhere, and probe queues that keep their
// blocks unrun or run each at once, so a benchmark times one side of a hand-off.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/Runtime.h"
#include "platform/Stdio.h"

namespace benchwatch {

// Records go nowhere: writing them is not what is measured.
class Sink final : public platform::LineWriter {
 public:
  bool writeLine(std::string_view) override { return true; }
  void seal() override {}
};

// A queue that takes blocks as the probe's run loop would and lets them go unrun.
class Drain final : public platform::RunLoop {
 public:
  Result runOnce(const Slice&) override { return Result::kTimedOut; }
  void perform(std::function<void()> block) override {
    std::lock_guard guard(mutex);
    blocks.push_back(std::move(block));
    if (blocks.size() > 4096) blocks.clear();
  }
  std::shared_ptr<platform::Timer> schedule(double, double, std::function<void()>) override { return nullptr; }
  std::mutex mutex;
  std::deque<std::function<void()>> blocks;
};

// A queue that runs each block at once, as an idle queue would right away.
class Inline final : public platform::RunLoop {
 public:
  Result runOnce(const Slice&) override { return Result::kTimedOut; }
  void perform(std::function<void()> block) override { block(); }
  std::shared_ptr<platform::Timer> schedule(double, double, std::function<void()>) override { return nullptr; }
};

}  // namespace benchwatch
