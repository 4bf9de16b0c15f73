#include "main/Guard.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Locked.h"
#include "main/Sharing.h"
#include "platform/Platform.h"

namespace tavrin::Guard {

namespace input = platform::input;

State& state() {
  static State s;
  return s;
}

namespace {

// The guard thread's body: a run loop kept alive by a timer that never comes due, for the tap.
void serve(const std::shared_ptr<platform::Semaphore>& ready) {
  platform::RunLoop& loop = platform::current().runtime.currentLoop();
  state().loop = &loop;
  const std::shared_ptr<platform::Timer> keepAlive = loop.schedule(1e9, 1e9, [] {});
  ready->signal();
  for (;;) loop.runOnce({.seconds = platform::kForever, .returnAfterSourceHandled = false});
}

}  // namespace

void reset() {
  State& s = state();
  s.active = false;
  s.graceUntil = NONE;
  s.started.reset();
  s.lastPost.reset();
  s.tapped = false;
  s.touched.reset();
  s.drift = 0;
  s.lastAt.reset();
  // The tap goes before the thread whose run loop serves it.
  s.tap.reset();
  s.loop = nullptr;
  s.thread.reset();
  s.lock.reset();
}

void open() {
  State& s = state();
  if (s.tap || s.thread) return;
  platform::Platform& p = platform::current();
  const std::shared_ptr<platform::Semaphore> ready = p.runtime.semaphore(0);
  std::unique_ptr<platform::Thread> thread = p.runtime.spawn("tavrin-guard", [ready] { serve(ready); });
  ready->wait(platform::kForever);
  s.thread = std::move(thread);
  // A tap refused once is refused for the life of the process: never asked again.
  std::unique_ptr<input::Tap> tap;
  if (s.loop) {
    tap = p.taps.createSessionTap(input::TapMode::kActive, MASK, *s.loop, tapCallback);
    if (!tap) tap = p.taps.createSessionTap(input::TapMode::kListenOnly, MASK, *s.loop, tapCallback);
  }
  if (!tap) {
    s.tapped = false;
    return;
  }
  tap->enable(false);
  s.tap = std::move(tap);
  s.tapped = true;
}

void start(double grace) {
  State& s = state();
  platform::Platform& p = platform::current();
  if (!s.lock) s.lock = p.runtime.mutex("Guard.lock");
  {
    Locked held(state().lock);
    s.touched.reset();
    s.drift = 0;
    s.lastAt.reset();
  }
  const double now = platform::current().runtime.uptime();
  s.started = now;
  s.graceUntil = grace > 0 ? now + grace : NONE;
  open();
  if (s.tap) s.tap->enable(true);
  s.active = true;
}

void stop() {
  State& s = state();
  if (!s.active) return;
  s.active = false;
  if (s.tap) s.tap->enable(false);
}

bool tapCallback(uint32_t type, const input::Event& event) {
  if (type == input::kTapDisabledByTimeout || type == input::kTapDisabledByUserInput) {
    State& s = state();
    if (s.active && s.tap) s.tap->enable(true);
  } else if (event.integer(input::kSourceUserData) != MARK) {
    saw(type, event);
  }
  // The guard only watches: every event goes on as it came, also through an active tap.
  return true;
}

void saw(uint32_t type, const input::Event& event) {
  State& s = state();
  if (!s.active) return;
  const double now = platform::current().runtime.uptime();
  const double graceUntil = s.graceUntil;
  if (!std::isnan(graceUntil) && now < graceUntil) return;
  const std::string_view what =
      type == input::kKeyDown || type == input::kKeyUp || type == input::kFlagsChanged ? "keys" : "mouse";
  Locked held(state().lock);
  if (s.touched) return;
  if (type == input::kMouseMoved) {
    const double d = std::abs(event.real(input::kMouseDeltaX)) + std::abs(event.real(input::kMouseDeltaY));
    const double l = s.lastAt ? std::abs(event.location.x - s.lastAt->x) + std::abs(event.location.y - s.lastAt->y) : 0;
    s.lastAt = event.location;
    s.drift += std::max(d, l);
    if (s.drift < DRIFT) return;
  }
  s.touched = Touch{now, what};
}

std::optional<Touch> human() {
  State& s = state();
  {
    Locked held(state().lock);
    if (s.touched) return s.touched;
  }
  if (s.tapped || !s.started) return std::nullopt;
  // No tap: the system's idle time is all there is; what came right after our own post was it.
  const double now = platform::current().runtime.uptime();
  const double last = now - platform::current().inputState.secondsSinceLastEvent(input::SourceState::kCombinedSession,
                                                                                 input::kAnyInput);
  if (last <= *s.started) return std::nullopt;
  const double graceUntil = s.graceUntil;
  if (!std::isnan(graceUntil) && last < graceUntil) return std::nullopt;
  if (s.lastPost && last <= *s.lastPost + OWN_POST) return std::nullopt;
  return Touch{last, "input"};
}

void check() {
  Sharing::check();
  if (!state().active) return;
  if (const std::optional<Touch> touch = human()) {
    throw Fail("aborted", "사용자가 마우스 · 키보드를 써서 이 걸음을 멈췄다", {{"what", touch->what}});
  }
}

void post(const std::optional<input::Event>& event) {
  if (!event) return;
  input::Event marked = *event;
  marked.setInteger(input::kSourceUserData, MARK);
  platform::Platform& p = platform::current();
  state().lastPost = p.runtime.uptime();
  p.events.postHid(marked);
  const uint32_t type = marked.type;
  if (type == input::kLeftMouseDown || type == input::kRightMouseDown || type == input::kKeyDown ||
      type == input::kScrollWheel) {
    ControlPolicy::delivered();
  }
}

}  // namespace tavrin::Guard
