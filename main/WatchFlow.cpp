// The frame stream of the target's display and the changes it reports: the user's changes go to
// their step, the rest are gathered into episodes; cells that keep changing are muted a while.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "main/FrameStream.h"
#include "main/Shot.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

// A whole number for a debug line, truncated toward zero; far times saturate rather than overflow.
std::string whole(double value) {
  if (!std::isfinite(value)) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%lld",
                static_cast<long long>(std::clamp(std::trunc(value), -9.0e18, 9.0e18)));
  return text;
}

std::string rectText(const Rect& r) {
  return whole(r.origin.x) + "," + whole(r.origin.y) + " " + whole(r.size.width) + "x" + whole(r.size.height);
}

// Floor of a coordinate in cells; finite and within the range of cellable().
int64_t cellOf(double v) {
  return static_cast<int64_t>(std::floor(v / CELL));
}

// Columns and rows whose cell numbers fit 64 bits with room: |c| × 100000 + |r| < 2^63.
constexpr double CELL_LIMIT = 9.0e13;

}  // namespace

double span(double from, double to) {
  return std::round((to - from) * 1e6) / 1e6;
}

Rect unite(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
  const double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

bool cellable(const Rect& r) {
  const double v[] = {r.origin.x, r.origin.y, r.size.width, r.size.height,
                      r.origin.x + r.size.width, r.origin.y + r.size.height};
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  for (double x : {v[0], v[1], v[4], v[5]}) {
    if (std::fabs(std::floor(x / CELL)) >= CELL_LIMIT) return false;
  }
  return true;
}

std::vector<int64_t> cells(const Rect& r) {
  std::vector<int64_t> out;
  if (!cellable(r)) return out;
  const double minX = std::min(r.origin.x, r.origin.x + r.size.width);
  const double maxX = std::max(r.origin.x, r.origin.x + r.size.width);
  const double minY = std::min(r.origin.y, r.origin.y + r.size.height);
  const double maxY = std::max(r.origin.y, r.origin.y + r.size.height);
  const int64_t c0 = cellOf(minX), c1 = std::max(c0, cellOf(maxX));
  const int64_t r0 = cellOf(minY), r1 = std::max(r0, cellOf(maxY));
  for (int64_t c = c0; c <= c1; ++c) {
    for (int64_t row = r0; row <= r1; ++row) {
      out.push_back(c * CELL_COLUMN + row);
      if (out.size() >= MAX_CELLS) return out;
    }
  }
  return out;
}

void noise(const std::vector<Rect>& rects, double at) {
  State& s = state();
  for (const Rect& r : rects) {
    for (int64_t cell : cells(r)) {
      std::vector<double>& times = s.cellHits[cell];
      std::erase_if(times, [&](double t) { return span(t, at) >= NOISE_SPAN; });
      times.push_back(at);
      if (times.size() >= NOISE_COUNT) s.noisy[cell] = at + NOISE_MUTE;
    }
  }
}

bool masked(const Rect& r, double at) {
  const std::vector<int64_t> covered = cells(r);
  if (covered.empty()) return false;
  const State& s = state();
  return std::all_of(covered.begin(), covered.end(), [&](int64_t cell) {
    auto it = s.noisy.find(cell);
    return it != s.noisy.end() && it->second > at;
  });
}

std::optional<Frames::Frame> latestFrame() {
  if (!streamsExist()) return std::nullopt;
  const std::shared_ptr<FrameStream> flow = flowNow();
  if (!flow || !flow->running) return std::nullopt;
  return flow->latest();
}

bool flowing() {
  return latestFrame().has_value();
}

void startFlow() {
  State& s = state();
  if (!s.screen || flowNow() || !streamsExist()) return;
  Shot::boot();
  std::shared_ptr<FrameStream> stream = FrameStream::create();
  stream->onChange = [](std::vector<Rect> rects) { serial([rects = std::move(rects)] { changed(rects); }); };
  if (debugging()) stream->debug = [](std::string text) { platform::current().err.writeLine(text); };
  // A new stream's reports wait for its own start, not for an earlier stream's.
  s.flowStart = DISTANT_FUTURE;
  swapFlow(stream);
  std::optional<Point> near;
  if (const std::optional<Element> w = frontWindow()) {
    if (const std::optional<Rect> f = AXAttr::frame(*w)) {
      near = Point{f->origin.x + f->size.width / 2, f->origin.y + f->size.height / 2};
    }
  }
  std::weak_ptr<FrameStream> weak = stream;
  stream->start(s.pid.load(), near, [weak](std::optional<std::string> error) {
    // Outside serial(), on the main queue. A stream that detach has already let go of, or that a
    // later attach replaced, no longer speaks for the current one.
    const std::shared_ptr<FrameStream> mine = weak.lock();
    if (!mine || flowNow() != mine) return;
    if (!error) {
      state().flowStart = now();
      log([] { return std::string("flow on"); });
      return;
    }
    log([&] { return "flow off: " + *error; });
    swapFlow(nullptr);
  });
}

void changed(const std::vector<Rect>& rects) {
  State& s = state();
  if (!s.app) return;
  const double at = now();
  if (span(s.flowStart, at) < FLOW_GATE) return;
  log([&] {
    std::string line = std::to_string(ms()) + " change " + std::to_string(rects.size()) + " rects";
    for (size_t i = 0; i < rects.size() && i < 3; ++i) {
      line += ' ';
      line += rectText(rects[i]);
    }
    return line + " input-ago " + whole((at - s.lastInput) * 1000);
  });
  std::vector<Rect> kept;
  double total = 0;
  for (const Rect& r : rects) {
    // A rectangle without a place on the grid is no change anyone can see.
    if (!cellable(r)) continue;
    if (r.area() < MIN_RECT_AREA) continue;
    if (masked(r, at)) continue;
    if (r.origin.y + r.size.height <= TOP_STRIP && r.origin.y >= 0 && r.origin.x >= 0) continue;
    kept.push_back(r);
    total += r.area();
  }
  if (kept.empty() || total < MIN_REPORT_AREA) return;
  Rect u = kept.front();
  for (const Rect& r : kept) u = unite(u, r);

  const bool held = s.down && span(s.down->time, at) < HELD_CAUSE;
  if (span(s.lastInput, at) <= INPUT_CAUSE || held) {
    s.lastChange = at;
    auto stepped = s.stepAt.find(s.n);
    if (s.n >= 1 && stepped != s.stepAt.end() && span(stepped->second, s.lastInput) <= STEP_SLACK) {
      auto change = s.stepChange.find(s.n);
      s.stepChange[s.n] = change == s.stepChange.end() ? u : unite(change->second, u);
      if (!s.settling) {
        s.settling = s.n;
        waitSettle(s.n);
      }
      return;
    }
    s.early = Early{s.early ? unite(s.early->rect, u) : u, at};
    return;
  }

  noise(kept, at);
  std::vector<Rect> live;
  for (const Rect& r : kept) {
    if (!masked(r, at)) live.push_back(r);
  }
  if (live.empty()) return;
  Rect v = live.front();
  for (const Rect& r : live) v = unite(v, r);
  if (!s.episode) {
    s.episode = Episode{at, v, at, windowList().value_or(s.windows)};
    waitEpisode();
    return;
  }
  s.episode->area = unite(s.episode->area, v);
  s.episode->last = at;
}

void waitEpisode() {
  platform::current().runtime.mainLoop().schedule(EPISODE_POLL, 0, [] {
    serial([] {
      const State& s = state();
      if (!s.episode) return;
      const double at = now();
      if (span(s.episode->last, at) >= EPISODE_REST || span(s.episode->start, at) >= EPISODE_MAX) {
        closeEpisode();
      } else {
        waitEpisode();
      }
    });
  });
}

}  // namespace tavrin::Watch
