// Watch mode attached to a simulated target for benchmarks: records go nowhere and blocks handed
// to the probe queue are kept unrun, so a tap callback is measured alone.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

#include "main/Reset.h"
#include "main/Watch.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace watchbench {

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
  std::shared_ptr<platform::Timer> schedule(double, double, std::function<void()>) override {
    return nullptr;
  }
  std::mutex mutex;
  std::deque<std::function<void()>> blocks;
};

// The target com.example.notes of `scene` attached with screen capture on, its stream's start long
// past.
struct Attached {
  explicit Attached(std::string_view scene)
      : backend(platform::sim::parseScene(scene), {platform::sim::ClockKind::kVirtual, -1, 1, 2}),
        p(platform::replaced(backend.platform(), {.out = &sink})),
        install(p) {
    tavrin::resetComponents();
    tavrin::Watch::State& s = tavrin::Watch::state();
    s.t = tavrin::Target{"com.example.notes"};
    s.screen = true;
    s.probe = &drain;
    tavrin::Watch::attach();
    p.runtime.mainLoop().runOnce({.seconds = 0.5, .returnAfterSourceHandled = false});
    s.flowStart = tavrin::Watch::DISTANT_PAST;
  }
  ~Attached() { tavrin::resetComponents(); }
  platform::sim::Backend backend;
  Sink sink;
  Drain drain;
  platform::Platform p;
  platform::Install install;
};

}  // namespace watchbench
