// Watch mode attached to a simulated target for benchmarks: records go nowhere and blocks handed
// to the probe queue are kept unrun, so a tap callback is measured alone.
#pragma once

#include <string_view>

#include "bench/WatchQueues.h"
#include "main/Reset.h"
#include "main/Watch.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace watchbench {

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
  benchwatch::Sink sink;
  benchwatch::Drain drain;
  platform::Platform p;
  platform::Install install;
};

}  // namespace watchbench
