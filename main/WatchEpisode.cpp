// Closing an episode of changes nobody caused: the pointer resting near it makes a hover step,
// otherwise the application changed its screen by itself, paced so that a busy screen does not
// flood the record with app steps.
#include <mutex>

#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

Rect grown(const Rect& r, double by) {
  return {{r.origin.x - by, r.origin.y - by}, {r.size.width + 2 * by, r.size.height + 2 * by}};
}

bool holds(const Rect& r, Point p) {
  return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y <= r.origin.y + r.size.height;
}

std::string listText(const std::vector<std::string>& titles) {
  std::string out = "[";
  for (size_t i = 0; i < titles.size(); ++i) out += (i ? ",\"" : "\"") + titles[i] + "\"";
  return out + "]";
}

// Text of the changed area, and near the pointer, read from the stream's newest frame.
void readEpisode(int64_t n, const Rect& changedArea, std::optional<Point> near, bool inside) {
  const std::optional<Frames::Frame> frame = latestFrame();
  if (!frame) return;
  const std::shared_ptr<const platform::Bitmap> image = Frames::image(*frame);
  if (!image) return;
  if (near) readNear(n, image, *frame, *near);
  if (inside) readIn(n, image, *frame, changedArea);
}

}  // namespace

void closeEpisode() {
  State& s = state();
  if (!s.episode) return;
  const Episode ep = std::move(*s.episode);
  s.episode.reset();
  const double at = now();
  Pointer p;
  {
    std::lock_guard guard(handLock());
    p = s.pointer;
  }
  std::vector<std::string> opened;
  if (const std::optional<std::vector<Listed>> list = windowList()) opened = windowDiff(ep.windows, *list).opened;
  const double changedArea = ep.area.area();
  std::optional<Rect> wf;
  if (const std::optional<Element> w = frontWindow()) wf = AXAttr::frame(*w);
  const double winArea = wf ? wf->area() : UNKNOWN_WINDOW_AREA;
  const bool near = span(p.time, at) < HOVER_SEEN && holds(grown(ep.area, NEAR_EPISODE), p.at) && wf &&
                    holds(grown(*wf, NEAR_WINDOW), p.at);
  log([&] {
    auto w = [](double v) { return std::to_string(static_cast<long long>(std::clamp(v, -9.0e18, 9.0e18))); };
    return std::to_string(ms()) + " episode " + w(ep.area.origin.x) + "," + w(ep.area.origin.y) + " " +
           w(ep.area.size.width) + "x" + w(ep.area.size.height) + " area " + w(changedArea) + " win " + w(winArea) +
           " opened " + listText(opened) + " near " + (near ? "true" : "false") + " since-input " +
           w((ep.start - s.lastInput) * 1000);
  });

  if (near && (changedArea >= HOVER_AREA || !opened.empty())) {
    const std::optional<Hit> hit = hitAt(p.at);
    platform::Json fields = {{"do", "hover"}};
    if (!hit) fields["label"] = HOVER_LABEL;
    const int64_t n = step(std::move(fields), hit);
    s.stepChange[n] = ep.area;
    s.stepHand[n] = p.at;
    emit({{"ev", "patch"}, {"n", n}, {"at", rel(p.at, *wf)}});
    readEpisode(n, ep.area, (!hit || hit->name.empty()) ? std::optional(p.at) : std::nullopt,
                changedArea < READ_SHARE * winArea);
    return;
  }

  if (changedArea < APP_SHARE * winArea && opened.empty()) return;
  std::erase_if(s.appSteps, [&](const AppStep& a) { return !(span(a.at, at) < APP_SPAN); });
  if (!s.appSteps.empty() && (span(s.appSteps.back().at, at) < APP_GAP || s.appSteps.size() >= APP_MAX)) {
    const int64_t m = s.appSteps.back().n;
    auto change = s.stepChange.find(m);
    s.stepChange[m] = change == s.stepChange.end() ? ep.area : unite(change->second, ep.area);
    emit({{"ev", "patch"}, {"n", m}, {"more", true}});
    return;
  }
  platform::Json fields = {{"do", "app"}, {"label", APP_LABEL}};
  if (s.lastInput != DISTANT_PAST) fields["since"] = millisBetween(s.lastInput, ep.start);
  if (const std::optional<Element> w = frontWindow()) fields["window"] = AXAttr::string(*w, "AXTitle").value_or("");
  const int64_t n = step(std::move(fields), std::nullopt);
  s.stepChange[n] = ep.area;
  s.appSteps.push_back({n, at});
  if (changedArea < READ_SHARE * winArea) readEpisode(n, ep.area, std::nullopt, true);
}

}  // namespace tavrin::Watch
