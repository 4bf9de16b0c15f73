// The pointer and the wheel as the tap sees them: the pointer's latest place and a left drag's
// path for the main thread, and wheel bursts turned into one "scroll" step per gesture, aimed at
// the scrolling container. Only a burst's first event is hit-tested.
#include <cmath>
#include <mutex>

#include "main/Request.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

// The rounded sum when it fits a 64-bit integer.
std::optional<int64_t> amountOf(double sum) {
  return std::isfinite(sum) ? toInt64(std::round(sum)) : std::nullopt;
}

// The scroll container at or above the hit, else the hit itself.
Hit container(const Hit& hit) {
  Element el = hit.el;
  for (int i = 0; i < CONTAINER_DEPTH; ++i) {
    const std::optional<std::string> role = AXAttr::string(el, "AXRole");
    if (role && std::find(std::begin(SCROLLERS), std::end(SCROLLERS), *role) != std::end(SCROLLERS)) return hitOf(el);
    if (i + 1 == CONTAINER_DEPTH) break;
    const std::optional<Element> parent = AXAttr::element(el, "AXParent");
    if (!parent) break;
    el = *parent;
  }
  return hit;
}

void idleCheck() {
  platform::current().runtime.mainLoop().schedule(WHEEL_CHECK, 0, [] {
    serial([] {
      const State& s = state();
      if (s.wheel && span(s.wheel->time, now()) > WHEEL_REST) commitWheel();
    });
  });
}

}  // namespace

std::string_view wheelDir(double horizontal, double vertical) {
  if (std::fabs(vertical) >= std::fabs(horizontal)) return vertical > 0 ? "up" : "down";
  return horizontal > 0 ? "left" : "right";
}

void tapPointer(uint32_t type, const platform::input::Event& event) {
  State& s = state();
  const Point at = event.location;
  const double t = now();
  std::lock_guard guard(handLock());
  s.pointer = Pointer{at, t};
  if (type != platform::input::kLeftMouseDragged) return;
  if (s.dragPath.empty() || s.dragPath.size() >= DRAG_POINTS) return;
  const Point last = s.dragPath.back();
  if (std::hypot(at.x - last.x, at.y - last.y) >= DRAG_STEP) s.dragPath.push_back(at);
}

void tapWheel(const platform::input::Event& event) {
  State& s = state();
  const double vertical = event.real(platform::input::kScrollPointDeltaAxis1);
  const double horizontal = event.real(platform::input::kScrollPointDeltaAxis2);
  if (vertical == 0 && horizontal == 0) return;
  // Not a distance anyone scrolled: it would make a non-finite amount.
  if (!std::isfinite(vertical) || !std::isfinite(horizontal)) return;
  const double t = now();
  const bool fresh = span(s.wheelAt, t) > WHEEL_REST;
  s.wheelAt = t;
  std::optional<Frames::Frame> frame = fresh ? latestFrame() : std::nullopt;
  const Point at = event.location;
  s.probe->perform([=] {
    std::optional<Hit> hit = fresh ? hitAt(at) : std::nullopt;
    platform::current().runtime.mainLoop().perform([=] { serial([=] { scrolled(hit, horizontal, vertical, fresh, at, frame); }); });
  });
}

void scrolled(const std::optional<Hit>& hit, double horizontal, double vertical, bool fresh, Point point,
              const std::optional<Frames::Frame>& frame) {
  State& s = state();
  const std::string dir(wheelDir(horizontal, vertical));
  const double d = std::fabs(horizontal) + std::fabs(vertical);
  const bool same = !fresh && s.wheel && s.wheel->dir == dir;
  // An event whose gesture sum would leave the 64-bit range is ignored as a whole.
  if (!amountOf(same ? s.wheel->amount + d : d)) return;
  s.lastInput = now();
  if (fresh) {
    if (s.episode) closeEpisode();
    commitWheel();
    flush(false, true);
    if (!hit) return;
    s.wheel = Wheel{container(*hit), dir, now(), d, point, frame};
    idleCheck();
    return;
  }
  if (!s.wheel) return;
  if (same) {
    s.wheel->time = now();
    s.wheel->amount += d;
    return;
  }
  std::optional<Hit> target = s.wheel->hit;
  commitWheel();
  s.wheel = Wheel{std::move(target), dir, now(), d, point, latestFrame()};
}

void commitWheel() {
  State& s = state();
  if (!s.wheel) return;
  const Wheel w = std::move(*s.wheel);
  s.wheel.reset();
  const int64_t n = step({{"do", "scroll"}, {"dir", w.dir}, {"amount", *amountOf(w.amount)}}, w.hit);
  Frames::Mark mark;
  mark.kind = Frames::Mark::Kind::kScroll;
  mark.point = w.at;
  mark.text = w.dir;
  pictures(n, w.pre, std::nullopt, {mark}, w.at, std::nullopt, {}, false);
}

}  // namespace tavrin::Watch
