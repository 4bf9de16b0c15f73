// The scene's timeline: world changes that happen at set times or when the program does something
// a trigger waits for. Timed changes are applied inside the clock's advance, before any thread
// woken at the same instant runs, so a wait that ends at an item's time already sees it. A
// triggered change is applied inside the seam call that matched it, or a set delay later; this is
// how a test puts the user's input exactly between two steps of a request.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "platform/sim/FdStreams.h"
#include "platform/sim/Scene.h"
#include "platform/sim/Scheduler.h"
#include "platform/sim/World.h"

namespace platform::sim {

class Timeline final : public Scheduler::Events, public Observer {
 public:
  Timeline(std::vector<TimelineItem> items, World& world, Scheduler& scheduler);
  // Where host lines go when the host speaks from the timeline; without one, host items are a
  // mistake of the scene, refused by start().
  void setHost(TimelineLineReader* host) { host_ = host; }
  // Item times count from now; triggers are armed. Later calls do nothing. Throws SceneError when
  // the scene has host items but the host does not speak from the timeline.
  void start();

  // Applies `change` with "reaction" `seconds` from now. With the world's lock held.
  void later(double seconds, Change change);

  Nanos nextDue() override;
  void fire(Nanos now) override;
  void observe(const Observation& what) override;
  bool waitsFor(Trigger::Kind kind) const override;

 private:
  struct Due {
    Nanos at;
    uint64_t seq;  // scene order for items due at one instant, then the order of triggering
    size_t item;
    bool operator<(const Due& o) const { return at != o.at ? at < o.at : seq < o.seq; }
  };
  struct Armed {
    size_t item;
    int64_t seen = 0;
  };

  // With the world's lock held.
  void apply(size_t item, std::string_view by);
  bool matches(const Trigger& t, const Observation& what) const;

  // A deque, so that an item being applied stays where it is while a reaction adds a later one.
  std::deque<TimelineItem> items_;
  World& world_;
  Scheduler& scheduler_;
  TimelineLineReader* host_ = nullptr;
  // Guarded by the world's lock.
  std::set<Due> due_;
  std::vector<Armed> armed_;
  std::set<size_t> reactions_;  // items the applications added
  uint64_t seq_ = 0;
  bool started_ = false;
};

}  // namespace platform::sim
