// Pictures of a step cut from the stream's frames, the pointer as window fractions, and screen
// text read on the recognition queue and printed as patches once it is ready.
#include <cmath>
#include <mutex>

#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

std::optional<Rect> frontFrame() {
  const std::optional<Element> w = frontWindow();
  return w ? AXAttr::frame(*w) : std::nullopt;
}

// Queues `read` on the recognition queue; what it returns, when anything, becomes a patch of n.
void recognise(int64_t n, std::function<std::optional<std::pair<std::string, platform::Json>>()> read) {
  {
    std::lock_guard guard(ocrLock());
    ++state().ocrRunning;
  }
  ocrQueue().perform([n, read = std::move(read)] {
    std::optional<std::pair<std::string, platform::Json>> found;
    try {
      found = read();
    } catch (...) {
      // A recognition that fails adds nothing; the count must still come down.
    }
    {
      std::lock_guard guard(ocrLock());
      State& s = state();
      --s.ocrRunning;
      if (found) s.ocrOut.push_back({{"ev", "patch"}, {"n", n}, {found->first, std::move(found->second)}});
    }
    platform::current().runtime.mainLoop().perform([] { drainOCR(); });
  });
}

}  // namespace

std::vector<double> rel(Point p, const Rect& r) {
  return {q3((p.x - r.origin.x) / std::max(r.size.width, 1.0)), q3((p.y - r.origin.y) / std::max(r.size.height, 1.0))};
}

std::vector<double> rel(const Rect& rect, const Rect& r) {
  std::vector<double> out = rel(rect.origin, r);
  out.push_back(q3(rect.size.width / std::max(r.size.width, 1.0)));
  out.push_back(q3(rect.size.height / std::max(r.size.height, 1.0)));
  return out;
}

std::vector<Point> thin(const std::vector<Point>& points, int n) {
  if (n < 2 || points.size() <= size_t(n)) return points;
  std::vector<Point> out;
  const double last = double(points.size() - 1);
  for (int i = 0; i < n; ++i) out.push_back(points[size_t(std::round(double(i) / (n - 1) * last))]);
  return out;
}

void pictures(int64_t n, const std::optional<Frames::Frame>& before, const std::optional<Frames::Frame>& mid,
              const std::vector<Frames::Mark>& marks, std::optional<Point> point, std::optional<Point> to,
              const std::vector<Point>& path, bool read) {
  State& s = state();
  platform::Json record = {{"ev", "patch"}, {"n", n}};
  const std::optional<Rect> wf = frontFrame();
  if (wf) {
    if (point) record["at"] = rel(*point, *wf);
    if (to) record["toAt"] = rel(*to, *wf);
    if (path.size() >= 2) {
      platform::Json trail = platform::Json::array();
      for (const Point& p : thin(path, TRAIL_POINTS)) trail.push_back(rel(p, *wf));
      record["trail"] = std::move(trail);
    }
  }
  std::optional<Rect> crop = wf;
  auto take = [&](Point p) {
    const Rect box{{p.x - POINT_BOX / 2, p.y - POINT_BOX / 2}, {POINT_BOX, POINT_BOX}};
    crop = crop ? unite(*crop, box) : box;
  };
  if (point) take(*point);
  if (to) take(*to);
  for (const Point& p : path) take(p);

  std::shared_ptr<const platform::Bitmap> readImage;
  std::optional<Frames::Frame> readFrame;
  if (s.dir) {
    const std::pair<const std::optional<Frames::Frame>*, std::string_view> which[] = {{&before, "b"}, {&mid, "m"}};
    for (const auto& [frame, suffix] : which) {
      if (!*frame) continue;
      std::shared_ptr<const platform::Bitmap> image = Frames::image(**frame);
      if (!image) continue;
      const std::optional<Frames::Rendered> jpeg =
          Frames::render(*image, **frame, crop.value_or((*frame)->screen), double(s.width), marks);
      if (!jpeg) continue;
      const std::string name = std::to_string(n) + std::string(suffix) + ".jpg";
      if (!keep(name, jpeg->jpeg)) continue;
      if (suffix == "b") {
        record["before"] = name;
        readImage = std::move(image);
        readFrame = **frame;
      } else {
        record["mid"] = name;
        s.midSaved.insert(n);
      }
    }
  }
  patch(std::move(record));
  if (read && readImage && point) readNear(n, std::move(readImage), *readFrame, *point);
}

void keepPicture(int64_t n, std::string_view key, const std::vector<uint8_t>& jpeg) {
  if (!state().dir) return;
  const std::string name = std::to_string(n) + "b.jpg";
  if (keep(name, jpeg)) emit({{"ev", "patch"}, {"n", n}, {std::string(key), name}});
}

std::optional<std::vector<uint8_t>> fieldPicture(const Element& el) {
  const State& s = state();
  if (!s.dir) return std::nullopt;
  const std::optional<Frames::Frame> frame = latestFrame();
  if (!frame) return std::nullopt;
  const std::shared_ptr<const platform::Bitmap> image = Frames::image(*frame);
  if (!image) return std::nullopt;
  const std::optional<Rect> field = AXAttr::frame(el);
  if (!field) return std::nullopt;
  Rect crop = *field;
  if (const std::optional<Rect> wf = frontFrame()) crop = unite(crop, *wf);
  Frames::Mark box;
  box.kind = Frames::Mark::Kind::kBox;
  box.rect = *field;
  std::optional<Frames::Rendered> jpeg = Frames::render(*image, *frame, crop, double(s.width), {box});
  if (!jpeg) return std::nullopt;
  return std::move(jpeg->jpeg);
}

void readNear(int64_t n, std::shared_ptr<const platform::Bitmap> image, const Frames::Frame& frame, Point point) {
  recognise(n, [picture = std::move(image), frame, point]()
                   -> std::optional<std::pair<std::string, platform::Json>> {
    std::optional<std::string> text = Frames::textNear(*picture, frame, point);
    if (!text) return std::nullopt;
    return std::pair(std::string("seen"), platform::Json(std::move(*text)));
  });
}

void readIn(int64_t n, std::shared_ptr<const platform::Bitmap> image, const Frames::Frame& frame, const Rect& rect) {
  recognise(n, [picture = std::move(image), frame, rect]()
                   -> std::optional<std::pair<std::string, platform::Json>> {
    std::vector<std::string> lines = Frames::textIn(*picture, frame, rect);
    if (lines.empty()) return std::nullopt;
    return std::pair(std::string("newText"), platform::Json(std::move(lines)));
  });
}

void drainOCR() {
  std::vector<platform::Json> taken;
  {
    std::lock_guard guard(ocrLock());
    taken.swap(state().ocrOut);
  }
  for (const platform::Json& record : taken) emit(record);
}

}  // namespace tavrin::Watch
