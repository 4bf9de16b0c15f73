// Mouse presses and releases: a click or point step, a drag with the path the pointer took, the
// patch of a double click, a press that starts an edit or opens a pop-up's menu, a release on a
// menu item. Each press and release is hit-tested on the probe queue and handled on the main
// thread in the order the user made them.
#include <cmath>
#include <mutex>

#include "main/Request.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// A coordinate for a debug line: its whole part.
std::string wholeOrZero(double v) {
  const std::optional<int64_t> i = toInt64(std::trunc(v));
  return i ? std::to_string(*i) : "0";
}

std::string at(Point p) {
  return wholeOrZero(p.x) + "," + wholeOrZero(p.y);
}

void toMain(std::function<void()> body) {
  platform::current().runtime.mainLoop().perform([body = std::move(body)] { serial(body); });
}

// The second click of a double click: the patch on the first click's step.
bool doubled(int64_t clicks, Point point) {
  State& s = state();
  if (clicks < 2 || !s.lastClick) return false;
  if (distance(point, s.lastClick->at) >= CLICK_SLOP || span(s.lastClick->time, now()) >= DOUBLE_WITHIN)
    return false;
  emit({{"ev", "patch"}, {"n", s.lastClick->n}, {"double", true}});
  s.lastClick.reset();
  return true;
}

bool menuRole(const std::string& role) {
  return role == "AXMenuItem" || role == "AXMenuBarItem";
}

void drag(const Down& d, const std::optional<Hit>& hit, Point point,
          const std::optional<Frames::Frame>& frame, const std::vector<Point>& path) {
  platform::Json record = {{"do", "drag"}};
  if (hit && !hit->name.empty()) record["to"] = hit->label();
  record["ms"] = millisBetween(d.time, now());
  const int64_t n = step(std::move(record), d.hit);
  std::vector<Point> points = path;
  if (points.size() >= 2) {
    points.push_back(point);
  } else {
    points = {d.at, point};
  }
  Frames::Mark mark;
  mark.kind = Frames::Mark::Kind::kPath;
  mark.path = points;
  pictures(n, d.pre, frame, {mark}, d.at, point, points, false);
}

void click(const Down& d, const std::optional<Frames::Frame>& frame) {
  State& s = state();
  if (doubled(d.clicks, d.at)) return;
  const bool unnamed = d.hit->name.empty();
  platform::Json record = {{"do", unnamed ? "point" : "click"}};
  if (d.button == RIGHT) record["button"] = "right";
  const bool held = span(d.time, now()) > LONG_PRESS;
  if (held) record["long"] = true;
  const int64_t n = step(std::move(record), d.hit);
  s.lastClick = LastClick{n, d.hit->el, d.at, now()};
  Frames::Mark mark;
  mark.kind = Frames::Mark::Kind::kClick;
  mark.point = d.at;
  mark.number = n;
  pictures(n, d.pre, held ? frame : std::nullopt, {mark}, d.at, std::nullopt, {}, unnamed);
}

}  // namespace

void tapPress(uint32_t type, const platform::input::Event& event) {
  State& s = state();
  const int button = type == platform::input::kLeftMouseDown    ? LEFT
                     : type == platform::input::kRightMouseDown ? RIGHT
                                                                : OTHER;
  const int64_t clicks = event.integer(platform::input::kMouseClickState);
  const Point location = event.location;
  std::optional<Frames::Frame> frame = latestFrame();
  {
    std::lock_guard guard(handLock());
    s.pointer = Pointer{location, now()};
    s.dragPath.assign(1, location);
  }
  // The context menu a right press opens would cover the element by the time the probe asks.
  std::optional<Element> under = button == RIGHT ? rawHit(location, RIGHT_HIT_TIMEOUT) : std::nullopt;
  s.probe->perform([=] {
    std::optional<Hit> hit;
    if (button != RIGHT) {
      hit = hitAt(location);
    } else if (under && mine(*under)) {
      hit = describe(*under);
    }
    toMain([=] { mouseDown(hit, location, button, clicks, frame); });
  });
}

void tapRelease(const platform::input::Event& event) {
  State& s = state();
  const Point location = event.location;
  std::optional<Frames::Frame> frame = latestFrame();
  std::vector<Point> path;
  {
    std::lock_guard guard(handLock());
    path.swap(s.dragPath);
  }
  s.probe->perform([=, path = std::move(path)] {
    std::optional<Hit> hit = hitAt(location);
    toMain([=] { mouseUp(hit, location, frame, path); });
  });
}

void mouseDown(const std::optional<Hit>& hit, Point point, int button, int64_t clicks,
               const std::optional<Frames::Frame>& frame) {
  State& s = state();
  log([&] {
    std::string line =
        "down b" + std::to_string(button) + " c" + std::to_string(clicks) + " " + at(point) + " → ";
    line += hit ? hit->role + " " + hit->label() + " edit=" + (hit->editable ? "true" : "false") : "nil";
    return line + " editing=" + (s.editing ? s.editing->hit.label() : "-");
  });
  if (s.episode) closeEpisode();
  s.lastInput = now();
  if (s.settling) settle(*s.settling);
  commitWheel();
  commitSlide();
  s.down.reset();
  if (!hit) {
    // The first click may have taken the element away; the second still completes the double.
    if (!doubled(clicks, point)) s.popup.reset();
    return;
  }
  if (menuRole(hit->role)) return;
  if (s.editing && s.editing->hit.el == hit->el) return;
  if (button == LEFT && hit->editable && hit->role != "AXComboBox") {
    focused(hit->el);
    return;
  }
  if (hit->role == "AXPopUpButton" || (hit->role == "AXMenuButton" && button == LEFT)) {
    flush(false, true);
    s.popup = std::pair(*hit, now());
    return;
  }
  s.down = Down{hit, point, now(), button, clicks, frame};
}

void mouseUp(const std::optional<Hit>& hit, Point point, const std::optional<Frames::Frame>& frame,
             const std::vector<Point>& path) {
  State& s = state();
  log([&] {
    std::string line = "up " + at(point) + " → " + (hit ? hit->role + " " + hit->label() : "nil");
    return line + " down=" + (s.down && s.down->hit ? s.down->hit->label() : "-");
  });
  s.lastInput = now();
  if (hit && hit->role == "AXMenuItem") {
    choose(*hit, false, frame, point);
    s.down.reset();
    return;
  }
  if (!s.down) return;
  const Down d = std::move(*s.down);
  s.down.reset();
  if (!d.hit) return;
  flush(false, true);
  if (distance(d.at, point) > CLICK_SLOP) {
    drag(d, hit, point, frame, path);
  } else {
    click(d, frame);
  }
}

}  // namespace tavrin::Watch
