#include "main/Ocr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Fail.h"
#include "main/MergeSort.h"
#include "main/Shot.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::Ocr {

using platform::ax::Element;
using platform::ax::Rect;

namespace {

// Lines whose tops lie closer than this stand on one row.
constexpr double SAME_ROW = 4;
// A line keeps its ref while its centre moved less than this and its size changed less than that.
constexpr double SAME_CENTRE = 3, SAME_SIZE = 4;
// A ref still points at its window when the window's size moved no more than this.
constexpr double SAME_WINDOW = 1;
// A fresh line is the ref's when it covers more than this share of the smaller of the two.
constexpr double OVERLAP = 0.6;
// The recogniser is not asked for text lower than this many pixels, nor than this share of the
// picture.
constexpr double MIN_TEXT_PIXELS = 9, MIN_TEXT_SHARE = 0.002;

double midX(const Rect& r) {
  return r.origin.x + r.size.width / 2;
}
double midY(const Rect& r) {
  return r.origin.y + r.size.height / 2;
}

bool before(const Line& a, const Line& b) {
  if (std::fabs(a.rect.origin.y - b.rect.origin.y) < SAME_ROW) return a.rect.origin.x < b.rect.origin.x;
  return a.rect.origin.y < b.rect.origin.y;
}

// The recognition languages: Korean, then English, of those the system reads.
std::optional<std::vector<std::string>> languages(platform::Platform& p) {
  static const std::vector<std::string> ENGLISH{"en-US"};
  if (p.process.osVersion() < platform::OsVersion{12, 0, 0}) return ENGLISH;
  const std::optional<std::vector<std::string>> supported = p.recognizer.supportedLanguages();
  if (!supported) return ENGLISH;
  std::vector<std::string> chosen;
  for (const char* language : {"ko-KR", "en-US"}) {
    if (std::find(supported->begin(), supported->end(), language) != supported->end()) chosen.emplace_back(language);
  }
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

std::string idOf(std::string_view ref) {
  return lower(bareRef(ref));
}

double overlap(const Rect& a, const Rect& b) {
  const double w = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) - std::max(a.origin.x, b.origin.x);
  const double h =
      std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) - std::max(a.origin.y, b.origin.y);
  return w > 0 && h > 0 ? w * h : 0;
}

std::string_view bytesOf(const auto& value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

int64_t digestOf(const platform::Bitmap& picture, const platform::RecognitionRequest& request,
                 const platform::Recognizer& recognizer) {
  Actions::Hasher hasher;
  const platform::Recognizer* by = &recognizer;
  hasher.add(bytesOf(by));
  hasher.add(bytesOf(picture.width));
  hasher.add(bytesOf(picture.height));
  hasher.add({reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size()});
  hasher.add(bytesOf(request.languageCorrection));
  hasher.add(bytesOf(request.minimumTextHeight));
  hasher.add(request.languages ? "languages" : "default");
  for (const std::string& language : request.languages.value_or(std::vector<std::string>{}))
    hasher.add(language);
  return hasher.digest();
}

// The observations of `picture`, kept from a recent recognition of the same or recognised now.
std::vector<platform::Observation> recognised(platform::Recognizer& recognizer,
                                              const platform::Bitmap& picture,
                                              const platform::RecognitionRequest& request) {
  std::deque<State::Recognition>& recent = state().recent;
  const int64_t digest = digestOf(picture, request, recognizer);
  const auto kept =
      std::find_if(recent.begin(), recent.end(), [&](const auto& r) { return r.digest == digest; });
  if (kept != recent.end()) {
    State::Recognition found = std::move(*kept);
    recent.erase(kept);
    recent.push_front(std::move(found));
    return recent.front().lines;
  }
  platform::Recognizer::Result result = recognizer.recognize(picture, request);
  if (const auto* error = std::get_if<platform::PlatformError>(&result)) {
    throw Fail("failed", "글자 인식에 실패했다 — " + error->description + ". app.shot 으로 봐라");
  }
  recent.push_front({digest, std::get<std::vector<platform::Observation>>(std::move(result))});
  if (recent.size() > KEPT_RECOGNITIONS) recent.pop_back();
  return recent.front().lines;
}

}  // namespace

State& state() {
  static State s;
  return s;
}

void readingOrder(std::vector<Line>& lines) {
  // The row test chains (no strict weak ordering), hence the merge sort.
  mergeSort(lines, before);
}

std::vector<Line> read(const Element& window) {
  const std::optional<uint32_t> number = Shot::windowID(window);
  const std::optional<Rect> frame = AXAttr::frame(window);
  if (!number || !frame || !(frame->size.width > 0) || !(frame->size.height > 0)) {
    throw Fail("not_found", "이 창의 번호를 못 찾았다 — app.shot 으로 봐라");
  }
  platform::Bitmap picture = Shot::capture(*number);
  if (picture.width > MAX_WIDTH) {
    const int height =
        std::max(1, int(std::lround(double(picture.height) * MAX_WIDTH / double(picture.width))));
    picture = Shot::flatten(picture, MAX_WIDTH, height);
  }
  platform::Platform& p = platform::current();
  platform::RecognitionRequest request;
  request.languageCorrection = true;
  request.languages = languages(p);
  request.minimumTextHeight =
      float(std::max(MIN_TEXT_PIXELS / double(std::max(picture.height, 1)), MIN_TEXT_SHARE));
  std::vector<Line> lines;
  for (const platform::Observation& o : recognised(p.recognizer, picture, request)) {
    std::string text = clean(o.text);
    if (text.empty()) continue;
    const double w = frame->size.width, h = frame->size.height;
    lines.push_back(Line{std::move(text), Rect{{o.box.x * w, (1 - o.box.maxY()) * h}, {o.box.width * w, o.box.height * h}}});
  }
  readingOrder(lines);
  return lines;
}

std::vector<std::pair<std::string, Line>> name(const Target& target, const Element& window,
                                               const std::vector<Line>& lines) {
  const std::optional<Rect> frame = AXAttr::frame(window);
  if (!frame) return {};
  const std::string key = target.key();
  State& s = state();
  std::map<std::string, std::shared_ptr<const Ref>> kept;
  std::vector<std::pair<std::string, std::shared_ptr<const Ref>>> candidates;
  if (const auto table = s.refs.find(key); table != s.refs.end()) {
    for (auto& [id, ref] : table->second) {
      if (ref->win == window) {
        if (ref->size == frame->size) candidates.emplace_back(id, ref);
      } else if (AXAttr::alive(ref->win)) {
        kept.emplace(id, ref);
      }
    }
  }
  int64_t next = 1;
  if (const auto n = s.next.find(key); n != s.next.end()) next = n->second;

  std::vector<std::pair<std::string, Line>> named;
  for (const Line& line : lines) {
    const auto same = std::find_if(candidates.begin(), candidates.end(), [&](const auto& candidate) {
      const Ref& old = *candidate.second;
      return old.text == line.text && std::fabs(midX(old.rect) - midX(line.rect)) < SAME_CENTRE &&
             std::fabs(midY(old.rect) - midY(line.rect)) < SAME_CENTRE &&
             std::fabs(old.rect.size.width - line.rect.size.width) < SAME_SIZE &&
             std::fabs(old.rect.size.height - line.rect.size.height) < SAME_SIZE;
    });
    std::string id;
    if (same != candidates.end()) {
      id = same->first;
      candidates.erase(same);
    } else {
      id.assign("o").append(std::to_string(next++));
    }
    kept[id] = std::make_shared<const Ref>(Ref{line.text, line.rect, frame->size, window});
    named.emplace_back(std::move(id), line);
  }
  s.refs[key] = std::move(kept);
  s.next[key] = next;
  return named;
}

bool isRef(std::optional<std::string_view> text) {
  if (!text) return false;
  std::string_view s = bareRef(*text);
  // Only the letter itself can change case here: the rest must be ASCII digits and a sign anyway.
  if (s.empty() || (s.front() != 'o' && s.front() != 'O')) return false;
  s.remove_prefix(1);
  // from_chars reads a minus sign itself but no plus sign.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  }
  int64_t number = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), number);
  return error == std::errc() && end == s.data() + s.size();
}

Found point(const Target& target, std::string_view ref) {
  const std::string id = idOf(ref);
  std::shared_ptr<const Ref> known;
  const State& s = state();
  if (const auto table = s.refs.find(target.key()); table != s.refs.end()) {
    if (const auto it = table->second.find(id); it != table->second.end()) known = it->second;
  }
  if (!known) throw Fail("stale_ref", "[" + id + "] 을 모른다 — app.read 로 다시 읽고 그 표를 써라");
  const std::optional<Rect> frame = AXAttr::alive(known->win) ? AXAttr::frame(known->win) : std::nullopt;
  if (!frame) throw Fail("stale_ref", "[" + id + "] 의 창이 닫혔다 — app.read 로 다시 읽어라");
  // Written so that a size that is no number counts as changed.
  if (!(std::fabs(frame->size.width - known->size.width) <= SAME_WINDOW) ||
      !(std::fabs(frame->size.height - known->size.height) <= SAME_WINDOW)) {
    throw Fail("stale_ref", "[" + id + "] 을 읽은 뒤 창 크기가 바뀌었다 — app.read 로 다시 읽어라");
  }

  const std::vector<Line> fresh = read(known->win);
  const std::string wanted = lower(withoutSpaces(known->text));
  const double smallest = known->rect.area();
  const Line* hit = nullptr;
  int hits = 0;
  for (const Line& line : fresh) {
    if (lower(withoutSpaces(line.text)) != wanted) continue;
    if (overlap(line.rect, known->rect) > OVERLAP * std::min(smallest, line.rect.area())) {
      hit = &line;
      ++hits;
    }
  }
  if (hits == 1) {
    const std::optional<Rect> now = AXAttr::frame(known->win);
    if (now && now->size == frame->size) {
      return Found{known->win, {now->origin.x + midX(hit->rect), now->origin.y + midY(hit->rect)}, hit->text};
    }
  }
  throw Fail("stale_ref", "[" + id +
                              "]의 글자나 창 안의 위치가 바뀌었거나 대상이 모호해 누르지 않았다 — app.read 또는 "
                              "app.shot 으로 지금 대상을 다시 확인해라");
}

}  // namespace tavrin::Ocr
