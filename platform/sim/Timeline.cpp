#include "platform/sim/Timeline.h"

#include <algorithm>
#include <numeric>

namespace platform::sim {

Timeline::Timeline(std::vector<TimelineItem> items, World& world, Runtime& runtime)
    : items_(std::move(items)), world_(world), runtime_(runtime) {
  for (size_t i = 0; i < items_.size(); ++i) {
    auto it = std::find_if(tracks_.begin(), tracks_.end(),
                           [&](const Track& t) { return t.name == items_[i].track; });
    if (it == tracks_.end()) it = tracks_.insert(tracks_.end(), Track{items_[i].track, {}, nullptr});
    it->items.push_back(i);
    trackOf_.push_back(size_t(it - tracks_.begin()));
  }
}

void Timeline::start() {
  if (started_ || items_.empty()) return;
  started_ = true;
  const double start = runtime_.uptime();
  done_ = runtime_.semaphore(0);
  for (Track& track : tracks_) {
    track.go = runtime_.semaphore(0);
    threads_.push_back(
        runtime_.spawn(track.name.empty() ? "timeline" : "timeline " + track.name, [this, &track] {
          for (size_t i : track.items) {
            track.go->wait(kForever);
            {
              auto lk = world_.lock();
              world_.apply(items_[i].change);
            }
            done_->signal();
          }
        }));
  }
  // Tracks keep their items in time order, so this order keeps every track's order too.
  std::vector<size_t> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return items_[a].at < items_[b].at; });
  threads_.push_back(runtime_.spawn("timeline conductor", [this, start, order] {
    for (size_t i : order) {
      double due = start + items_[i].at;
      double now = runtime_.uptime();
      if (due > now) runtime_.sleep(due - now);
      // One item at a time: items due at the same instant keep their scene order even when one
      // track holds several of them.
      tracks_[trackOf_[i]].go->signal();
      done_->wait(kForever);
    }
  }));
}

}  // namespace platform::sim
