// Step records, patches and after records, and the window lists they compare.
#include <algorithm>
#include <cmath>
#include <exception>

#include "main/Fail.h"
#include "main/FrameStream.h"
#include "main/Reader.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

double now() {
  return platform::current().runtime.uptime();
}

// The settled picture of window `w` by the capture path: its window number, a capture no wider
// than the picture width, flattened on white and written as "<n>.jpg". Fills "shot", "w" and "h"
// only once the file is in place.
void capturePicture(int64_t n, const Element& w, platform::Json& record) {
  State& s = state();
  if (!s.screen || !s.folder) return;
  if (AXAttr::boolValue(w, "AXMinimized") == true) return;
  const std::optional<uint32_t> id = Shot::windowID(w);
  if (!id) return;
  try {
    const platform::Bitmap image = Shot::capture(*id);
    if (image.width < 1) return;
    const double scale = std::min(double(s.width) / image.width, 1.0);
    const int pw = Shot::pixels(image.width * scale);
    const int ph = Shot::pixels(image.height * scale);
    const std::vector<uint8_t> jpeg = Shot::jpeg(Shot::flatten(image, pw, ph));
    const std::string name = std::to_string(n) + ".jpg";
    if (!s.folder->replace(name, jpeg)) return;
    record["shot"] = name;
    record["w"] = pw;
    record["h"] = ph;
  } catch (const Fail&) {
  } catch (const std::exception&) {
  }
}

}  // namespace

void patch(platform::Json record) {
  if (record.size() > 2) emit(record);
}

int64_t step(platform::Json fields, const std::optional<Hit>& hit) {
  State& s = state();
  if (s.pendingReturn) resolveReturn();
  if (s.settling) settle(*s.settling);
  const int64_t n = ++s.n;
  platform::Json record = std::move(fields);
  record["ev"] = "step";
  record["n"] = n;
  record["t"] = ms();
  if (hit) {
    if (!record.contains("label")) record["label"] = hit->label();
    record["role"] = roleName(hit->role, hit->sub);
    if (!hit->name.empty()) record["name"] = oneLine(hit->name, NAME_CHARS);
    if (!hit->window.empty()) record["window"] = hit->window;
    if (hit->box) record["box"] = *hit->box;
  }
  emit(record);
  const double at = now();
  s.settling = n;
  s.stepAt[n] = at;
  if (s.early) {
    if (at - s.early->last < EARLY_WINDOW) s.stepChange[n] = s.early->rect;
    s.early.reset();
  }
  const std::shared_ptr<FrameStream> flow = flowNow();
  if (flow && flow->running && flow->latest() &&
      platform::current().process.osVersion() >= platform::OsVersion{12, 3, 0}) {
    waitSettle(n);
  } else {
    platform::current().runtime.mainLoop().schedule(SETTLE_FALLBACK, 0, [n] {
      serial([n] {
        if (state().settling == n) settle(n);
      });
    });
  }
  return n;
}

void settle(int64_t n) {
  State& s = state();
  if (s.settling == n) s.settling.reset();
  if (!s.app) return;
  platform::Json record = {{"ev", "after"}, {"n", n}};
  if (std::optional<std::vector<Listed>> list = windowList()) {
    Diff diff = windowDiff(s.windows, *list);
    s.windows = std::move(*list);
    if (!diff.opened.empty()) record["opened"] = diff.opened;
    if (!diff.closed.empty()) record["closed"] = diff.closed;
  }
  if (const std::optional<Element> w = frontWindow()) {
    record["window"] = AXAttr::string(*w, "AXTitle").value_or("");
    try {
      const Reader::Walked walked = Reader::walk(*s.t, *w, Reader::Opts());
      const platform::Json& listing = walked.listing;
      platform::Json view = platform::Json::object();
      view["text"] = listing.contains("text") && listing["text"].is_string() ? listing["text"] : platform::Json("");
      view["controls"] =
          listing.contains("controls") && listing["controls"].is_array() ? listing["controls"] : platform::Json::array();
      record["view"] = std::move(view);
    } catch (const Fail&) {
    } catch (const std::exception&) {
    }
    if (auto it = s.stepAt.find(n); it != s.stepAt.end()) record["took"] = millisBetween(it->second, now());
    // No frame stream yet, so the settled picture always takes the capture path.
    if (s.dir) capturePicture(n, *w, record);
  }
  emit(record);
}

std::optional<std::vector<Listed>> windowList() {
  State& s = state();
  if (!s.app) return std::vector<Listed>{};
  platform::ax::Result<platform::ax::Value> read = platform::current().ax.copyAttribute(*s.app, "AXWindows");
  if (!read.ok()) {
    log([code = int(read.error)] { return std::to_string(ms()) + " windows unread " + std::to_string(code); });
    return std::nullopt;
  }
  std::vector<Listed> out;
  const platform::ax::Array* windows = read.value.get<platform::ax::Array>();
  if (!windows) return out;
  for (const platform::ax::Value& v : *windows) {
    if (!v.is<Element>()) return std::vector<Listed>{};
  }
  for (const platform::ax::Value& v : *windows) {
    const Element& w = *v.get<Element>();
    if (AXAttr::boolValue(w, "AXMinimized") == true) continue;
    if (const std::optional<Rect> f = AXAttr::frame(w); f && f->size.width < TINY_WIDTH && f->size.height < TINY_HEIGHT) {
      continue;
    }
    out.push_back(Listed{w, AXAttr::string(w, "AXTitle").value_or("")});
  }
  return out;
}

std::optional<Element> frontWindow() {
  State& s = state();
  if (!s.app) return std::nullopt;
  if (std::optional<Element> w = AXAttr::element(*s.app, "AXFocusedWindow")) return w;
  if (std::optional<Element> w = AXAttr::element(*s.app, "AXMainWindow")) return w;
  const std::vector<Element> all = Targets::windows(*s.app);
  if (!all.empty()) return all.front();
  return std::nullopt;
}

Diff windowDiff(const std::vector<Listed>& before, const std::vector<Listed>& now) {
  auto isNew = [](const Listed& w, const std::vector<Listed>& list) {
    return std::none_of(list.begin(), list.end(),
                        [&](const Listed& other) { return other.el == w.el || other.title == w.title; });
  };
  Diff diff;
  for (const Listed& w : now) {
    if (isNew(w, before)) diff.opened.push_back(w.title);
  }
  for (const Listed& w : before) {
    if (isNew(w, now)) diff.closed.push_back(w.title);
  }
  return diff;
}

}  // namespace tavrin::Watch
