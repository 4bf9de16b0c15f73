#include "main/Frames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <variant>

#include "main/Encode.h"
#include "main/Fail.h"
#include "main/MergeSort.h"
#include "main/Request.h"
#include "main/Shot.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::Frames {

using platform::Bitmap;
using platform::Json;
using platform::ax::Point;
using platform::ax::Rect;
using platform::ax::Size;

namespace {

// A channel that moved this much changed the pixel.
constexpr int CHANGED = 13;
constexpr int CELL = 8;
// Word groups part where the gap exceeds this, or that many line heights.
constexpr double MIN_GAP = 12, GAP_LINES = 1.2;
// textNear: the box read around the point, how far a group may lie from it, how close counts as on
// it, and the longest answer.
constexpr double NEAR_W = 180, NEAR_H = 52, REACH = 24, ON = 3;
constexpr size_t NEAR_CHARACTERS = 40;
// textIn: slivers no higher or wider than this are not read; lines and characters kept.
constexpr double SLIVER = 8;
constexpr size_t IN_LINES = 8, IN_CHARACTERS = 80;
// labels: lower text than this many pixels, or this share of the picture, is not read.
constexpr double LABEL_PIXELS = 8, LABEL_SHARE = 0.004;
// Labels whose tops lie closer than this share of the picture stand on one row.
constexpr double SAME_ROW = 0.01;
// Marked pictures: a picture this wide has unit 1; marks never shrink below 0.6 of it.
constexpr double UNIT_WIDTH = 640, MIN_UNIT = 0.6;
constexpr double SMALLEST_CROP = 4;
// Contact sheets.
constexpr double TILE = 300, GAP = 10, BAND = 22, FLAT = 0.3, FLAT_AREA = 90, TALLEST = 1.8;
constexpr int DEFAULT_COLUMNS = 4;
constexpr platform::Colour WHITE{1, 1, 1, 1}, SHEET{0.93, 0.92, 0.9, 1}, CAPTION{0.14, 0.14, 0.14, 1};

double minX(const Rect& r) { return r.origin.x; }
double minY(const Rect& r) { return r.origin.y; }
double maxX(const Rect& r) { return r.origin.x + r.size.width; }
double maxY(const Rect& r) { return r.origin.y + r.size.height; }

Rect intersect(const Rect& a, const Rect& b) {
  const double x0 = std::max(minX(a), minX(b)), y0 = std::max(minY(a), minY(b));
  const double x1 = std::min(maxX(a), maxX(b)), y1 = std::min(maxY(a), maxY(b));
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

Rect unite(const Rect& a, const Rect& b) {
  const double x0 = std::min(minX(a), minX(b)), y0 = std::min(minY(a), minY(b));
  return {{x0, y0}, {std::max(maxX(a), maxX(b)) - x0, std::max(maxY(a), maxY(b)) - y0}};
}

bool empty(const Rect& r) {
  return !(r.size.width > 0) || !(r.size.height > 0);
}

// The whole pixels `rect` covers of `picture`; nothing when none.
std::optional<Bitmap> cut(const Bitmap& picture, const Rect& rect) {
  const Rect inside = intersect(rect, {{0, 0}, {double(picture.width), double(picture.height)}});
  if (empty(inside)) return std::nullopt;
  const int x0 = int(std::floor(minX(inside))), y0 = int(std::floor(minY(inside)));
  const int x1 = int(std::ceil(maxX(inside))), y1 = int(std::ceil(maxY(inside)));
  Bitmap out(x1 - x0, y1 - y0);
  for (int y = y0; y < y1; ++y) {
    std::copy_n(picture.at(x0, y), out.stride(), out.at(0, y - y0));
  }
  return out;
}

// The languages of a request: Korean, then English, of those the recogniser reads; nothing leaves
// its own default.
std::optional<std::vector<std::string>> languages(platform::Platform& p) {
  if (p.process.osVersion() < platform::OsVersion{12, 0, 0}) return std::nullopt;
  const std::optional<std::vector<std::string>> supported = p.recognizer.supportedLanguages();
  if (!supported) return std::nullopt;
  std::vector<std::string> chosen;
  for (const char* language : {"ko-KR", "en-US"}) {
    if (std::find(supported->begin(), supported->end(), language) != supported->end()) chosen.emplace_back(language);
  }
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

const std::vector<platform::Observation>* lines(const platform::Recognizer::Result& result) {
  return std::get_if<std::vector<platform::Observation>>(&result);
}

// The labels' order: rows top to bottom, each left to right. The row test chains (no strict weak
// ordering), hence the merge sort.
bool before(const Label& a, const Label& b) {
  if (std::fabs(minY(a.box) - minY(b.box)) < SAME_ROW) return minX(a.box) < minX(b.box);
  return minY(a.box) < minY(b.box);
}

// Three decimals, halves away from zero.
double thousandths(double value) {
  return std::round(value * 1000) / 1000;
}

Json label(const Label& l) {
  return {{"box", {thousandths(l.box.origin.x), thousandths(l.box.origin.y), thousandths(l.box.size.width),
                   thousandths(l.box.size.height)}},
          {"text", l.text}};
}

std::optional<std::vector<uint8_t>> jpegOf(platform::Painting& painting) {
  std::optional<Bitmap> picture = painting.picture();
  if (!picture) return std::nullopt;
  try {
    return Shot::jpeg(*picture);
  } catch (const Fail&) {
    return std::nullopt;
  }
}

}  // namespace

std::shared_ptr<const Bitmap> image(const Frame& frame) {
  if (!frame.buffer || frame.buffer->empty()) return nullptr;
  return frame.buffer;
}

std::optional<Thumb> thumb(const Bitmap& buffer, int width) {
  if (buffer.empty() || width < 1) return std::nullopt;
  const int h = std::max(1, int(std::lround(double(buffer.height) * width / buffer.width)));
  Thumb out{std::vector<uint8_t>(size_t(width) * size_t(h) * 4), width, h};
  // Each thumbnail pixel is the mean of the source pixels its area covers (at least one). Where
  // it covers more than 8 a side, every step-th row and column of them stands for the rest: a
  // display frame costs a quarter, and a change of two pixels or more still moves the mean.
  const int64_t W = buffer.width, H = buffer.height;
  const int step = std::max<int>(1, int(W / width / 8));
  std::vector<int> x0(static_cast<size_t>(width)), x1(static_cast<size_t>(width));
  for (int c = 0; c < width; ++c) {
    x0[size_t(c)] = int(c * W / width);
    x1[size_t(c)] = int(std::max<int64_t>((c + 1) * W / width, x0[size_t(c)] + 1));
  }
  std::vector<uint64_t> sums(size_t(width) * 4);  // red, green, blue, count
  for (int y = 0; y < h; ++y) {
    const int y0 = int(y * H / h), y1 = int(std::max<int64_t>((y + 1) * H / h, y0 + 1));
    std::fill(sums.begin(), sums.end(), 0);
    for (int sy = y0; sy < y1; sy += step) {
      const uint8_t* row = buffer.at(0, sy);
      for (size_t c = 0; c < size_t(width); ++c) {
        uint64_t r = 0, g = 0, b = 0, n = 0;
        for (const uint8_t *p = row + size_t(x0[c]) * 4, *end = row + size_t(x1[c]) * 4; p < end; p += 4 * step) {
          // Bitmaps hold blue, green, red; thumbnails red, green, blue.
          r += p[2];
          g += p[1];
          b += p[0];
          ++n;
        }
        uint64_t* s = &sums[c * 4];
        s[0] += r;
        s[1] += g;
        s[2] += b;
        s[3] += n;
      }
    }
    for (size_t c = 0; c < size_t(width); ++c) {
      const uint64_t* s = &sums[c * 4];
      uint8_t* q = out.bytes.data() + (size_t(y) * size_t(width) + c) * 4;
      for (size_t k = 0; k < 3; ++k) q[k] = uint8_t((s[k] + s[3] / 2) / s[3]);
    }
  }
  return out;
}

std::vector<Rect> diff(const Thumb& old, const Thumb& now) {
  if (old.w != now.w || old.h != now.h || old.bytes.size() != now.bytes.size()) return {};
  struct Box {
    int x0, y0, x1, y1;
  };
  std::map<int, Box> cells;
  for (int y = 0; y < now.h; ++y) {
    for (int x = 0; x < now.w; ++x) {
      const size_t j = (size_t(y) * size_t(now.w) + size_t(x)) * 4;
      int most = 0;
      for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(old.bytes[j + c]) - int(now.bytes[j + c])));
      if (most < CHANGED) continue;
      const int key = (y / CELL) * 1000 + x / CELL;
      auto [at, fresh] = cells.try_emplace(key, Box{x, y, x, y});
      if (!fresh) {
        Box& b = at->second;
        b = Box{std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
      }
    }
  }
  std::vector<Rect> out;
  for (const auto& [key, b] : cells) {
    out.push_back({{double(b.x0), double(b.y0)}, {double(b.x1 - b.x0 + 1), double(b.y1 - b.y0 + 1)}});
  }
  return out;
}

platform::RecognitionRequest request() {
  platform::RecognitionRequest r;
  r.languageCorrection = false;
  r.languages = languages(platform::current());
  return r;
}

Rect pixels(const Rect& rect, const Frame& frame) {
  const double x0 = std::floor((minX(rect) - minX(frame.screen)) * frame.scale);
  const double y0 = std::floor((minY(rect) - minY(frame.screen)) * frame.scale);
  const double x1 = std::ceil((maxX(rect) - minX(frame.screen)) * frame.scale);
  const double y1 = std::ceil((maxY(rect) - minY(frame.screen)) * frame.scale);
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

std::vector<Cluster> clusters(const platform::Observation& observation, const Conversion& convert, const Rect& line) {
  struct Word {
    size_t begin, end;
    Rect rect;
  };
  std::vector<Word> found;
  for (const auto& [begin, end] : words(observation.text)) {
    if (const std::optional<platform::TextBox> box = observation.boxOf(begin, end)) {
      found.push_back({begin, end, convert(*box)});
    }
  }
  std::vector<Cluster> out;
  if (found.size() <= 1) {
    const std::string_view whole = trimWhite(observation.text);
    if (!whole.empty()) out.push_back({std::string(whole), line});
    return out;
  }
  std::stable_sort(found.begin(), found.end(), [](const Word& a, const Word& b) { return minX(a.rect) < minX(b.rect); });
  const double gap = std::max(MIN_GAP, GAP_LINES * line.size.height);
  Word group = found.front();
  auto close = [&] {
    const std::string_view text = trimWhite(std::string_view(observation.text).substr(group.begin, group.end - group.begin));
    if (!text.empty()) out.push_back({std::string(text), group.rect});
  };
  for (size_t i = 1; i < found.size(); ++i) {
    const Word& w = found[i];
    if (minX(w.rect) > maxX(group.rect) + gap) {
      close();
      group = w;
    } else {
      group = {std::min(group.begin, w.begin), std::max(group.end, w.end), unite(group.rect, w.rect)};
    }
  }
  close();
  return out;
}

std::optional<std::string> textNear(const Bitmap& picture, const Frame& frame, Point point) {
  const Rect area = intersect({{point.x - NEAR_W / 2, point.y - NEAR_H / 2}, {NEAR_W, NEAR_H}}, frame.screen);
  if (empty(area)) return std::nullopt;
  const std::optional<Bitmap> crop = cut(picture, pixels(area, frame));
  if (!crop) return std::nullopt;
  platform::RecognitionRequest r = request();
  r.minimumTextHeight = float(std::min(LABEL_PIXELS * frame.scale / std::max(crop->height, 1), 0.5));
  const platform::Recognizer::Result result = platform::current().recognizer.recognize(*crop, r);
  const auto* found = lines(result);
  if (!found) return std::nullopt;
  const Conversion convert = [&](const platform::TextBox& b) {
    return Rect{{minX(area) + b.x * area.size.width, minY(area) + (1 - b.maxY()) * area.size.height},
                {b.width * area.size.width, b.height * area.size.height}};
  };
  std::optional<Cluster> nearest;
  double best = REACH;
  for (const platform::Observation& o : *found) {
    for (Cluster& c : clusters(o, convert, convert(o.box))) {
      const Rect& r = c.rect;
      double distance;
      if (point.x >= minX(r) - ON && point.x <= maxX(r) + ON && point.y >= minY(r) - ON && point.y <= maxY(r) + ON) {
        distance = 0;
      } else {
        distance = std::hypot(std::max({minX(r) - point.x, point.x - maxX(r), 0.0}),
                              std::max({minY(r) - point.y, point.y - maxY(r), 0.0}));
      }
      if (distance > REACH) continue;
      if (!nearest || distance < best) {
        best = distance;
        nearest = std::move(c);
      }
    }
  }
  if (!nearest) return std::nullopt;
  return firstCharacters(nearest->text, NEAR_CHARACTERS);
}

std::vector<std::string> textIn(const Bitmap& picture, const Frame& frame, const Rect& rect) {
  const Rect area = intersect(rect, frame.screen);
  if (!(area.size.width > SLIVER) || !(area.size.height > SLIVER)) return {};
  const std::optional<Bitmap> crop = cut(picture, pixels(area, frame));
  if (!crop) return {};
  platform::RecognitionRequest r = request();
  r.languageCorrection = true;
  const platform::Recognizer::Result result = platform::current().recognizer.recognize(*crop, r);
  const auto* found = lines(result);
  if (!found) return {};
  std::vector<const platform::Observation*> order;
  for (const platform::Observation& o : *found) order.push_back(&o);
  std::stable_sort(order.begin(), order.end(),
                   [](const platform::Observation* a, const platform::Observation* b) { return a->box.maxY() > b->box.maxY(); });
  std::vector<std::string> out;
  for (const platform::Observation* o : order) {
    const std::string_view text = trimWhite(o->text);
    if (text.empty()) continue;
    out.push_back(firstCharacters(text, IN_CHARACTERS));
    if (out.size() == IN_LINES) break;
  }
  return out;
}

std::optional<std::vector<Label>> labels(const std::string& path) {
  platform::Platform& p = platform::current();
  const std::optional<Bitmap> picture = p.imaging.readImageFile(path, MAX_PIXELS);
  if (!picture || picture->empty()) return std::nullopt;
  const double w = picture->width, h = picture->height;
  platform::RecognitionRequest r = request();
  r.minimumTextHeight = float(std::max(LABEL_PIXELS / h, LABEL_SHARE));
  const platform::Recognizer::Result result = p.recognizer.recognize(*picture, r);
  const auto* found = lines(result);
  if (!found) return std::nullopt;
  const Conversion convert = [&](const platform::TextBox& b) {
    return Rect{{b.x * w, (1 - b.maxY()) * h}, {b.width * w, b.height * h}};
  };
  std::vector<Label> out;
  for (const platform::Observation& o : *found) {
    for (Cluster& c : clusters(o, convert, convert(o.box))) {
      out.push_back({std::move(c.text), {{minX(c.rect) / w, minY(c.rect) / h}, {c.rect.size.width / w, c.rect.size.height / h}}});
    }
  }
  mergeSort(out, before);
  return out;
}

Json labelsOp(const Json& request) {
  const std::optional<std::string> path = str(request, "path");
  if (!path) throw Fail("bad_request", "path 가 필요하다");
  const std::optional<std::vector<Label>> found = labels(*path);
  if (!found) throw Fail("failed", "그림을 못 읽었다");
  Json list = Json::array();
  for (size_t i = 0; i < found->size() && i < MAX_LABELS; ++i) list.push_back(label((*found)[i]));
  return {{"labels", std::move(list)}};
}

void badge(platform::Painting& painting, std::string_view text, Point point, double unit, bool wide) {
  const platform::Font font{12 * unit, platform::Font::Weight::kBold};
  const platform::InkBounds bounds = text.empty() ? platform::InkBounds{} : painting.measure(text, font);
  const double h = std::max(18 * unit, bounds.height + 8 * unit);
  const double w = std::max(h, bounds.width + 9.6 * unit);
  const Point corner = wide ? point : Point{point.x - w / 2, point.y - h / 2};
  painting.fillRoundedRect({corner, {w, h}}, h / 2, RED);
  if (text.empty()) return;
  painting.text(text, font, WHITE,
                {corner.x + w / 2 - bounds.width / 2 - bounds.x, corner.y + h / 2 - bounds.height / 2 - bounds.y});
}

void arrowHead(platform::Painting& painting, Point from, Point to, double unit) {
  const double a = std::atan2(to.y - from.y, to.x - from.x), length = 11 * unit;
  painting.fillPolygon({to,
                        {to.x - length * std::cos(a - 0.45), to.y - length * std::sin(a - 0.45)},
                        {to.x - length * std::cos(a + 0.45), to.y - length * std::sin(a + 0.45)}},
                       RED);
}

void draw(platform::Painting& painting, const std::vector<Mark>& marks, const std::function<Point(Point)>& map,
          double k) {
  const double u = std::max(MIN_UNIT, k);
  for (const Mark& m : marks) {
    switch (m.kind) {
      case Mark::Kind::kClick: {
        const Point p = map(m.point);
        painting.strokeCircle(p, 13 * u, RED, 2 * u);
        if (m.number) badge(painting, std::to_string(*m.number), {p.x + 17 * u, p.y - 19 * u}, u, false);
        break;
      }
      case Mark::Kind::kPath: {
        if (m.path.size() < 2) break;
        std::vector<Point> points;
        for (const Point& p : m.path) points.push_back(map(p));
        painting.polyline(points, RED, 3 * u);
        painting.strokeCircle(points.front(), 8 * u, RED, 3 * u);
        arrowHead(painting, points[points.size() - 2], points.back(), u);
        break;
      }
      case Mark::Kind::kScroll: {
        const Point p = map(m.point);
        const double d = 34 * u;
        Point e{p.x, p.y + d};
        if (m.text == "up") e = {p.x, p.y - d};
        if (m.text == "left") e = {p.x - d, p.y};
        if (m.text == "right") e = {p.x + d, p.y};
        painting.polyline({p, e}, RED, 4 * u);
        arrowHead(painting, p, e, u);
        break;
      }
      case Mark::Kind::kBox: {
        const Point a = map(m.rect.origin), b = map({maxX(m.rect), maxY(m.rect)});
        const double grow = 2 * u;
        const Rect r{{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow},
                     {std::fabs(b.x - a.x) + 2 * grow, std::fabs(b.y - a.y) + 2 * grow}};
        painting.strokeRect(r, BLUE, 2 * u, {6 * u, 4 * u});
        break;
      }
      case Mark::Kind::kCaption:
        badge(painting, m.text, map(m.point), u, true);
        break;
    }
  }
}

std::optional<Rendered> render(const Bitmap& image, const Frame& frame, const Rect& crop, double width,
                               const std::vector<Mark>& marks) {
  const Rect r = intersect(crop, frame.screen);
  if (empty(r) || r.size.width < SMALLEST_CROP || r.size.height < SMALLEST_CROP) return std::nullopt;
  const std::optional<Bitmap> part = cut(image, pixels(r, frame));
  if (!part) return std::nullopt;
  // A width that is no number leaves the picture as cut: it is never enlarged.
  double f = width / part->width;
  if (!(f < 1)) f = 1;
  const int W = Shot::pixels(part->width * f), H = Shot::pixels(part->height * f);
  std::unique_ptr<platform::Painting> painting = platform::current().drawing.start(W, H);
  if (!painting) return std::nullopt;
  painting->fill(WHITE);
  painting->image(*part, {{0, 0}, {double(W), double(H)}});
  const double s = W / r.size.width;
  draw(*painting, marks, [&](Point p) { return Point{(p.x - minX(r)) * s, (p.y - minY(r)) * s}; }, W / UNIT_WIDTH);
  std::optional<std::vector<uint8_t>> bytes = jpegOf(*painting);
  if (!bytes) return std::nullopt;
  return Rendered{std::move(*bytes), W, H};
}

Sheet sheet(const std::vector<Size>& pictures, int cols) {
  Sheet out;
  const int count = int(std::min<size_t>(pictures.size(), size_t(std::numeric_limits<int>::max())));
  out.columns = std::max(1, std::min(count, cols));
  out.rows = (count + out.columns - 1) / out.columns;
  double tallest = 0;
  for (const Size& s : pictures) tallest = std::max(tallest, s.height / std::max(1.0, s.width));
  const double area = tallest < FLAT ? FLAT_AREA : std::min(tallest, TALLEST) * TILE;
  const double nominalW = out.columns * (TILE + GAP) + GAP, nominalH = out.rows * (area + BAND + GAP) + GAP;
  const double longest = std::max(nominalW, nominalH);
  const double q = longest > Shot::MAX_SIDE ? Shot::MAX_SIDE / longest : 1;
  out.tile = TILE * q;
  out.area = area * q;
  out.width = Shot::pixels(out.columns * (out.tile + GAP) + GAP);
  out.height = Shot::pixels(out.rows * (out.area + BAND + GAP) + GAP);
  return out;
}

namespace {

// Cell i of sheet s: its picture (none: left empty), its badge and its caption.
void drawCell(platform::Painting& painting, const Sheet& s, size_t i, const Cell& cell,
              const Bitmap* picture) {
  const double F = s.tile / TILE, G = 1.2 * F;
  const double cw = s.tile + GAP, rh = s.area + BAND + GAP;
  const double x = double(i % size_t(s.columns)) * cw + GAP, y = double(i / size_t(s.columns)) * rh + GAP;
  if (picture) {
    const double fit = std::min(s.tile / picture->width, s.area / picture->height);
    painting.image(*picture, {{x, y}, {picture->width * fit, picture->height * fit}});
  }
  badge(painting, cell.n, {x + 4 * F, y + 4 * F}, G, true);
  const platform::Font caption{std::max(11 * F, 9.0), platform::Font::Weight::kMedium};
  const std::string line = painting.fit(cell.label, caption, s.tile);
  if (!line.empty()) painting.text(line, caption, CAPTION, {x, y + s.area + BAND - 6 * F});
}

std::unique_ptr<platform::Painting> blankSheet(const Sheet& s) {
  std::unique_ptr<platform::Painting> painting = platform::current().drawing.start(s.width, s.height);
  if (painting) painting->fill(SHEET);
  return painting;
}

std::vector<Size> sizesOf(const std::vector<std::pair<const Cell*, Size>>& pictures) {
  std::vector<Size> out;
  for (const auto& [cell, size] : pictures) out.push_back(size);
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> board(const std::vector<Cell>& cells, int cols) {
  if (cells.size() > MAX_BOARD_CELLS) {
    throw Fail("bad_request", "cells 가 너무 많다 — " + std::to_string(MAX_BOARD_CELLS) + "칸까지다");
  }
  platform::Platform& p = platform::current();
  // Every header first, so that the bounds hold before a single pixel is decoded.
  std::vector<std::pair<const Cell*, Size>> promised;
  uint64_t pixels = 0;
  for (const Cell& c : cells) {
    const std::optional<platform::ImageSize> size = p.imaging.readImageSize(c.path);
    if (!size || size->width < 1 || size->height < 1) continue;
    const uint64_t count = uint64_t(size->width) * size->height;
    if (count > MAX_PIXELS) continue;  // the reader refuses it
    pixels += count;
    promised.push_back({&c, {double(size->width), double(size->height)}});
  }
  if (pixels > MAX_BOARD_PIXELS) {
    throw Fail("bad_request",
               "cells 의 그림이 너무 크다 — 모두 합쳐 " + std::to_string(MAX_BOARD_PIXELS) + "화소까지다");
  }
  // One picture in memory at a time, drawn as soon as it is decoded into the grid the headers
  // promise. A picture whose pixels fail leaves the grid: then the sheet is drawn again for the
  // pictures that remain, each read once more.
  Sheet s = sheet(sizesOf(promised), cols);
  std::unique_ptr<platform::Painting> painting = promised.empty() ? nullptr : blankSheet(s);
  bool kept = painting != nullptr;
  std::vector<std::pair<const Cell*, Size>> loaded;
  for (const auto& [cell, size] : promised) {
    const std::optional<Bitmap> picture = p.imaging.readImageFile(cell->path, MAX_PIXELS);
    if (!picture || picture->empty()) {
      kept = false;
      continue;
    }
    loaded.push_back({cell, {double(picture->width), double(picture->height)}});
    kept = kept && loaded.back().second == size;
    if (kept) drawCell(*painting, s, loaded.size() - 1, *cell, &*picture);
  }
  if (loaded.empty()) return std::nullopt;
  if (!kept) {
    s = sheet(sizesOf(loaded), cols);
    painting = blankSheet(s);
    if (!painting) return std::nullopt;
    for (size_t i = 0; i < loaded.size(); ++i) {
      const std::optional<Bitmap> picture = p.imaging.readImageFile(loaded[i].first->path, MAX_PIXELS);
      drawCell(*painting, s, i, *loaded[i].first, picture ? &*picture : nullptr);
    }
  }
  return jpegOf(*painting);
}

int columns(const Json& request) {
  return wholeNumber(request, "cols", DEFAULT_COLUMNS, 1);
}

Json boardOp(const Json& request) {
  const auto list = request.find("cells");
  const bool objects = list != request.end() && list->is_array() && !list->empty() &&
                       std::all_of(list->begin(), list->end(), [](const Json& c) { return c.is_object(); });
  if (!objects) throw Fail("bad_request", "cells 가 필요하다");
  std::vector<Cell> cells;
  for (const Json& c : *list) {
    std::optional<std::string> path = str(c, "path");
    if (!path) continue;
    cells.push_back({std::move(*path), str(c, "n").value_or(""), str(c, "label").value_or("")});
  }
  const std::optional<std::vector<uint8_t>> sheet = board(cells, columns(request));
  if (!sheet) throw Fail("failed", "줄거리 그림을 만들지 못했다");
  return {{"jpeg", base64(*sheet)}};
}

}  // namespace tavrin::Frames
