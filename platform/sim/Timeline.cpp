#include "platform/sim/Timeline.h"

namespace platform::sim {

namespace {

// Whether `value` has every member of `pattern`, objects compared member by member at any depth.
bool includes(const Json& value, const Json& pattern) {
  if (!pattern.is_object()) return value == pattern;
  if (!value.is_object()) return false;
  for (const auto& [key, expected] : pattern.items()) {
    auto it = value.find(key);
    if (it == value.end() || !includes(*it, expected)) return false;
  }
  return true;
}

bool isHostChange(const Change& c) {
  return c.kind == Change::Kind::kHostLine || c.kind == Change::Kind::kHostEnd;
}

}  // namespace

Timeline::Timeline(std::vector<TimelineItem> items, World& world, Scheduler& scheduler)
    : items_(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())),
      world_(world),
      scheduler_(scheduler) {}

void Timeline::later(double seconds, Change change) {
  TimelineItem item;
  item.change = std::move(change);
  items_.push_back(std::move(item));
  reactions_.insert(items_.size() - 1);
  due_.insert(Due{scheduler_.deadlineAfter(seconds), seq_++, items_.size() - 1});
}

void Timeline::start() {
  if (started_) return;
  for (const TimelineItem& item : items_) {
    if (isHostChange(item.change) && !host_) {
      throw SceneError("timeline: host lines need \"host\": \"timeline\"");
    }
  }
  started_ = true;
  const Nanos start = scheduler_.nowNanos();
  {
    auto lk = world_.lock();
    for (size_t i = 0; i < items_.size(); ++i) {
      if (reactions_.count(i)) continue;  // already due
      if (items_[i].on) {
        armed_.push_back(Armed{i});
      } else {
        due_.insert(Due{start + toNanos(items_[i].at), seq_++, i});
      }
    }
    world_.setObserver(this);
  }
  scheduler_.setEvents(this);
}

Nanos Timeline::nextDue() {
  auto lk = world_.lock();
  return due_.empty() ? kNever : due_.begin()->at;
}

void Timeline::fire(Nanos now) {
  auto lk = world_.lock();
  while (!due_.empty() && due_.begin()->at <= now) {
    const size_t item = due_.begin()->item;
    due_.erase(due_.begin());
    apply(item, reactions_.count(item) ? "reaction" : items_[item].on ? "trigger" : "timeline");
  }
}

void Timeline::apply(size_t item, std::string_view by) {
  const Change& c = items_[item].change;
  if (isHostChange(c)) {
    if (c.kind == Change::Kind::kHostLine) {
      host_->push(c.line);
    } else {
      host_->end();
    }
  }
  world_.change(c, by);
}

bool Timeline::matches(const Trigger& t, const Observation& what) const {
  if (t.kind != what.kind) return false;
  switch (t.kind) {
    case Trigger::Kind::kPerform:
    case Trigger::Kind::kSet:
    case Trigger::Kind::kRead:
      return t.element == what.element && t.name == what.name;
    case Trigger::Kind::kPosted:
    case Trigger::Kind::kScriptEvent:
      return t.pid == what.pid;
    case Trigger::Kind::kScripting:
      return t.name == what.name;
    case Trigger::Kind::kLine:
      return what.line && includes(*what.line, t.line);
    case Trigger::Kind::kInput:
      return false;  // no trigger waits for one
  }
  return false;
}

bool Timeline::waitsFor(Trigger::Kind kind) const {
  for (const Armed& armed : armed_) {
    if (items_[armed.item].on->kind == kind) return true;
  }
  return false;
}

void Timeline::observe(const Observation& what) {
  for (size_t i = 0; i < armed_.size();) {
    Armed& armed = armed_[i];
    const TimelineItem& item = items_[armed.item];
    if (!matches(*item.on, what) || ++armed.seen < item.on->n) {
      ++i;
      continue;
    }
    const size_t fired = armed.item;
    armed_.erase(armed_.begin() + std::ptrdiff_t(i));
    if (item.after > 0) {
      due_.insert(Due{scheduler_.deadlineAfter(item.after), seq_++, fired});
    } else {
      apply(fired, "trigger");
    }
  }
}

}  // namespace platform::sim
