// When a step has settled while the frame stream runs: the 0.1 s tick, the mid picture of a step
// whose screen still changes, and the settled picture cut from the stream's frame.
#include <cmath>

#include "main/FrameStream.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

Frames::Mark boxMark(const Rect& r) {
  Frames::Mark mark;
  mark.kind = Frames::Mark::Kind::kBox;
  mark.rect = r;
  return mark;
}

void tick(int64_t n) {
  State& s = state();
  auto stepped = s.stepAt.find(n);
  if (s.settling != n || stepped == s.stepAt.end()) return;
  const double at = stepped->second, t = now();
  const double elapsed = span(at, t), quiet = span(std::max(at, s.lastChange), t);
  if (elapsed >= MID_AFTER && quiet < MID_QUIET && s.stepChange.contains(n) && !s.midSaved.contains(n)) saveMid(n);
  if (elapsed >= SETTLE_MAX || (quiet >= SETTLE_QUIET && elapsed >= SETTLE_FALLBACK)) {
    settle(n);
  } else {
    waitSettle(n);
  }
}

}  // namespace

bool keep(const std::string& name, const std::vector<uint8_t>& jpeg) {
  State& s = state();
  return s.folder && s.folder->replace(name, jpeg);
}

void waitSettle(int64_t n) {
  platform::current().runtime.mainLoop().schedule(SETTLE_TICK, 0, [n] { serial([n] { tick(n); }); });
}

void saveMid(int64_t n) {
  State& s = state();
  s.midSaved.insert(n);
  if (!s.dir) return;
  const std::optional<Frames::Frame> frame = latestFrame();
  if (!frame) return;
  const std::shared_ptr<const platform::Bitmap> image = Frames::image(*frame);
  if (!image) return;
  const std::optional<Element> w = frontWindow();
  if (!w) return;
  const std::optional<Rect> wf = AXAttr::frame(*w);
  if (!wf) return;
  Rect crop = *wf;
  std::vector<Frames::Mark> marks;
  if (auto change = s.stepChange.find(n); change != s.stepChange.end()) {
    crop = unite(change->second, *wf);
    marks.push_back(boxMark(change->second));
  }
  const std::optional<Frames::Rendered> jpeg = Frames::render(*image, *frame, crop, double(s.width), marks);
  if (!jpeg) return;
  const std::string name = std::to_string(n) + "m.jpg";
  if (keep(name, jpeg->jpeg)) emit({{"ev", "patch"}, {"n", n}, {"mid", name}});
}

bool framePicture(int64_t n, const Element& w, platform::Json& record) {
  State& s = state();
  const std::optional<Frames::Frame> frame = latestFrame();
  if (!frame) return false;
  const std::shared_ptr<const platform::Bitmap> image = Frames::image(*frame);
  if (!image) return false;
  const std::optional<Rect> wf = AXAttr::frame(w);
  if (!wf) return false;
  Rect crop = *wf;
  std::vector<Frames::Mark> marks;
  const auto change = s.stepChange.find(n);
  if (change != s.stepChange.end()) {
    marks.push_back(boxMark(change->second));
    crop = unite(*wf, change->second);
  }
  if (auto hand = s.stepHand.find(n); hand != s.stepHand.end()) {
    Frames::Mark click;
    click.kind = Frames::Mark::Kind::kClick;
    click.point = hand->second;
    click.number = n;
    marks.push_back(click);
  }
  if (const std::optional<Frames::Rendered> jpeg = Frames::render(*image, *frame, crop, double(s.width), marks)) {
    const std::string name = std::to_string(n) + ".jpg";
    if (keep(name, jpeg->jpeg)) {
      record["shot"] = name;
      record["w"] = jpeg->width;
      record["h"] = jpeg->height;
    }
  }
  if (change != s.stepChange.end()) record["changed"] = rel(change->second, *wf);
  return true;
}

}  // namespace tavrin::Watch
