// Editing and focus: one edit per text field, opened by the focus notification, the focus poll or
// input that lands in a field, and ended into one "type" step (a "secret" step for a password
// field); slider and incrementor changes that rest become "type" steps too. A field whose subrole
// did not answer is treated as a password field: its value is never read.
#include <mutex>
#include <string>

#include "main/Reader.h"
#include "main/Text.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

// A fresh edit of the field; its value and count as the field shows them now.
Editing opened(const Hit& hit, const std::string& value, int64_t count) {
  Editing ed{.hit = hit, .start = value, .last = value, .count = count};
  // A password field's picture is never taken, even though it would show only dots.
  if (!secureField(hit)) ed.pre = fieldPicture(hit.el);
  return ed;
}

// The field turned into a password field since its edit began.
bool turnedSecure(const Element& el) {
  return AXAttr::string(el, "AXSubrole") == "AXSecureTextField";
}

void flushSecure(Editing&& ed, bool alive, bool keep) {
  State& s = state();
  const int64_t count = alive ? charCount(ed.hit.el) : -1;
  if (ed.keyed || ed.diverged || (count >= 0 && ed.count >= 0 && count != ed.count)) step({{"do", "secret"}}, ed.hit);
  if (keep && alive) s.editing = Editing{.hit = std::move(ed.hit), .count = count};
}

}  // namespace

bool secureField(const Hit& hit) {
  return Reader::secret(hit.role, hit.sub, hit.subroleFailed);
}

int64_t charCount(const Element& el) {
  const std::optional<AXAttr::Value> v = AXAttr::get(el, "AXNumberOfCharacters");
  if (!v || !(v->is<int64_t>() || v->is<double>())) return -1;
  return AXAttr::integer(*v).value_or(-1);
}

void pollFocus() {
  State& s = state();
  if (!s.front.load()) return;
  const std::optional<Element> poll = pollAppNow();
  if (!poll) return;
  const std::optional<Element> el = AXAttr::element(*poll, "AXFocusedUIElement");
  if (!el) return;
  {
    std::lock_guard guard(*s.lock);
    if (s.polled == el) return;
    s.polled = el;
  }
  if (!Reader::in(Reader::TEXTUAL, AXAttr::string(*el, "AXRole").value_or(""))) return;
  Hit hit = hitOf(*el);
  if (!hit.editable || hit.pid != s.pid.load()) return;
  std::string value = secureField(hit) ? std::string() : AXAttr::string(*el, "AXValue").value_or("");
  platform::current().runtime.mainLoop().perform(
      [hit = std::move(hit), value = std::move(value)] { serial([hit, value] { adopt(hit, value); }); });
}

void adopt(const Hit& hit, const std::string& value) {
  State& s = state();
  if (s.editing && s.editing->hit.el == hit.el) return;
  log([&] { return std::to_string(ms()) + " adopt " + hit.label() + " start=" + std::to_string(characters(value)); });
  flush(false, false);
  s.editing = opened(hit, value, secureField(hit) ? charCount(hit.el) : -1);
}

void focused(const Element& element) {
  State& s = state();
  log([&] {
    return std::to_string(ms()) + " focused " + AXAttr::string(element, "AXRole").value_or("-") +
           " editing=" + (s.editing ? s.editing->hit.label() : "-");
  });
  if (s.editing && s.editing->hit.el == element) return;
  flush(false, false);
  const Hit hit = hitOf(element);
  if (!hit.editable || hit.pid != s.pid.load()) return;
  if (secureField(hit)) {
    s.editing = opened(hit, "", charCount(element));
  } else {
    s.editing = opened(hit, AXAttr::string(element, "AXValue").value_or(""), -1);
  }
}

void flush(bool useKey, bool keep) {
  State& s = state();
  if (s.pendingReturn) resolveReturn();
  if (!s.editing) return;
  Editing ed = std::move(*s.editing);
  s.editing.reset();
  const bool alive = AXAttr::alive(ed.hit.el);
  if (secureField(ed.hit)) {
    s.preKey.reset();
    flushSecure(std::move(ed), alive, keep);
    return;
  }
  if (alive && turnedSecure(ed.hit.el)) {
    // What it held since is a password: none of it goes into the record.
    s.preKey.reset();
    ed.hit.sub = "AXSecureTextField";
    ed.count = -1;
    flushSecure(std::move(ed), alive, keep);
    return;
  }
  const std::string value = (alive ? AXAttr::string(ed.hit.el, "AXValue") : std::nullopt).value_or(ed.last);
  std::string text = value;
  if (useKey && s.preKey && span(s.preKey->at, now()) < PRE_KEY_AGE && s.preKey->el == ed.hit.el) {
    text = s.preKey->value;
  } else if (ed.tracked && text.empty() && !ed.last.empty()) {
    text = ed.last;
  }
  s.preKey.reset();
  if (text != ed.start || ed.diverged || ed.keyed) {
    platform::Json record = {{"do", "type"}};
    if (characters(text) > TYPE_CHARS) {
      record["text"] = firstCharacters(text, TYPE_CHARS);
      record["cut"] = true;
    } else {
      record["text"] = text;
    }
    const int64_t n = step(std::move(record), ed.hit);
    if (ed.pre) keepPicture(n, "before", *ed.pre);
  }
  if (keep && alive) s.editing = opened(ed.hit, value, -1);
}

void commitSlide() {
  State& s = state();
  if (!s.slide) return;
  const Slide slide = std::move(*s.slide);
  s.slide.reset();
  step({{"do", "type"}, {"text", slide.value}}, slide.hit);
}

void notified(const Element& element, std::string_view notification) {
  State& s = state();
  if (notification == "AXFocusedUIElementChanged") {
    std::optional<Element> target = s.app ? AXAttr::element(*s.app, "AXFocusedUIElement") : std::nullopt;
    focused(target.value_or(element));
    return;
  }
  if (notification == "AXValueChanged") {
    if (s.editing && s.editing->hit.el == element) {
      Editing& ed = *s.editing;
      s.lastInput = now();
      if (!secureField(ed.hit)) {
        const std::string value = AXAttr::string(element, "AXValue").value_or(ed.last);
        ed.diverged = ed.diverged || value != ed.start;
        ed.last = value;
      }
      ed.tracked = true;
      return;
    }
    const std::string role = AXAttr::string(element, "AXRole").value_or("");
    if (role != "AXSlider" && role != "AXIncrementor") return;
    const std::optional<AXAttr::Value> raw = AXAttr::get(element, "AXValue");
    std::optional<std::string> v = raw ? AXAttr::text(*raw) : std::nullopt;
    if (!v) return;
    Hit hit = s.slide && s.slide->hit.el == element ? s.slide->hit : hitOf(element);
    s.slide = Slide{std::move(hit), std::move(*v), now()};
    platform::current().runtime.mainLoop().schedule(SLIDE_CHECK, 0, [] {
      serial([] {
        const State& st = state();
        if (st.slide && span(st.slide->time, now()) > SLIDE_REST) commitSlide();
      });
    });
    return;
  }
  if (notification == "AXMenuItemSelected") {
    const Hit hit = hitOf(element);
    if (!hit.name.empty()) choose(hit, true, std::nullopt, std::nullopt);
  }
}

}  // namespace tavrin::Watch
