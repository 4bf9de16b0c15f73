// The scene's timeline: world changes that fire when the runtime's clock reaches them, each track
// on a thread of its own. One conductor thread releases the items one at a time in time order, and
// items due at the same instant in scene order, so a run does not depend on how threads wake.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "platform/sim/Scene.h"
#include "platform/sim/World.h"

namespace platform::sim {

class Timeline {
 public:
  Timeline(std::vector<TimelineItem> items, World& world, Runtime& runtime);
  // Starts the threads; item times count from now. Later calls do nothing. The runtime's threads
  // must be cancelled before the timeline goes (the backend does so).
  void start();

 private:
  struct Track {
    std::string name;
    std::vector<size_t> items;  // indices into items_, in order
    std::unique_ptr<Semaphore> go;
  };

  std::vector<TimelineItem> items_;
  World& world_;
  Runtime& runtime_;
  std::vector<Track> tracks_;
  std::vector<size_t> trackOf_;      // per item
  std::unique_ptr<Semaphore> done_;  // a track has applied the item released to it
  std::vector<std::unique_ptr<Thread>> threads_;
  bool started_ = false;
};

}  // namespace platform::sim
