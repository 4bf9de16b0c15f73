// Key presses: the tap side, which remembers the focused field's value at Return, Tab and keypad
// Enter before the application sees the key, and the handler that turns each press into nothing,
// a flag on the edit, the end of the edit, a "key" step or a patch. A Return in a text field
// waits a moment, or until the next key, to see whether it broke a line or submitted the field.
#include <string>

#include "main/Actions.h"
#include "main/Reader.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

// The focused field's value as the tap thread reads it, before the application sees the key. Only
// a subrole read that answered (a subrole, none, or not supported) lets the value be read: a
// password field that did not answer in time must not be taken for an ordinary one.
std::optional<PreKey> fieldBefore(pid_t pid) {
  platform::Platform& p = platform::current();
  const Element app = p.ax.applicationElement(pid);
  p.ax.setMessagingTimeout(app, PRESS_TIMEOUT);
  const std::optional<Element> focus = AXAttr::element(app, "AXFocusedUIElement");
  if (!focus) return std::nullopt;
  const platform::ax::Result<platform::ax::Value> sub = p.ax.copyAttribute(*focus, "AXSubrole");
  using platform::ax::Error;
  if (!sub.ok() && sub.error != Error::kNoValue && sub.error != Error::kAttributeUnsupported)
    return std::nullopt;
  if (sub.ok() && AXAttr::text(sub.value) == "AXSecureTextField") return std::nullopt;
  std::optional<std::string> value = AXAttr::string(*focus, "AXValue");
  if (!value) return std::nullopt;
  return PreKey{now(), std::move(*value), *focus};
}

bool heldCommandOrControl(uint64_t flags) {
  return (flags & (COMMAND | CONTROL)) != 0;
}

// The Return that waits for its decision: keypad Enter counts, any modifier makes another key.
bool plainReturn(uint16_t code, uint64_t flags) {
  return (code == RETURN_KEY || code == ENTER_KEY) && (flags & (COMMAND | CONTROL | OPTION | SHIFT)) == 0;
}

// The debug line names only the keys a step could name: the code and the flags of a key that types
// a character would log every password typed, and its shift pattern.
std::string shownKey(uint16_t code, uint64_t flags) {
  if (!KEYNAMES.contains(code) && !heldCommandOrControl(flags)) return "- flags -";
  return std::to_string(code) + " flags " + std::to_string(flags);
}

std::optional<std::string> nameOf(uint16_t code) {
  if (auto it = KEYNAMES.find(code); it != KEYNAMES.end()) return std::string(it->second);
  if (auto it = CHARNAMES.find(code); it != CHARNAMES.end()) return std::string(it->second);
  return std::nullopt;
}

// The caption of a key step at the element's top-left corner, else the front window's.
void caption(int64_t n, const std::optional<Hit>& element, const std::string& combo,
             const std::optional<Frames::Frame>& frame) {
  std::optional<Rect> r = element ? AXAttr::frame(element->el) : std::nullopt;
  if (!r) {
    if (const std::optional<Element> w = frontWindow()) r = AXAttr::frame(*w);
  }
  if (!r) return;
  Frames::Mark mark;
  mark.kind = Frames::Mark::Kind::kCaption;
  mark.point = Point{r->origin.x + CAPTION_INSET, r->origin.y + CAPTION_INSET};
  mark.text = glyphs(combo);
  pictures(n, frame, std::nullopt, {mark}, std::nullopt, std::nullopt, {}, false);
}

}  // namespace

std::string combination(std::string_view name, uint64_t flags) {
  std::string text;
  if (flags & COMMAND) text += "command+";
  if (flags & CONTROL) text += "control+";
  if (flags & OPTION) text += "option+";
  if (flags & SHIFT) text += "shift+";
  text += name;
  return text;
}

void tapKey(const platform::input::Event& event) {
  State& s = state();
  if (!s.front.load()) return;
  const uint16_t code = uint16_t(event.integer(platform::input::kKeyboardKeyCode));
  const uint64_t flags = event.flags;
  const bool repeat = event.integer(platform::input::kKeyboardAutorepeat) != 0;
  const pid_t pid = s.pid.load();
  const bool remembers = code == RETURN_KEY || code == TAB_KEY || code == ENTER_KEY;
  // A Return in a field may still wait for its decision: the next other key decides it, from the
  // field as it was before that key reached it.
  const bool decides = s.afterReturn && !plainReturn(code, flags);
  s.afterReturn = plainReturn(code, flags);
  std::optional<PreKey> before;
  if (pid > 0 && (remembers || decides)) before = fieldBefore(pid);
  if (before && remembers) {
    // Straight to the main queue: in place before the key, which goes round by the probe queue.
    platform::current().runtime.mainLoop().perform([remembered = *before] { state().preKey = remembered; });
  }
  std::optional<Frames::Frame> frame = latestFrame();
  s.probe->perform([code, flags, repeat, frame = std::move(frame), before = std::move(before)] {
    platform::current().runtime.mainLoop().perform([code, flags, repeat, frame, before] {
      serial([code, flags, repeat, frame, before] { key(code, flags, repeat, frame, before); });
    });
  });
}

void key(uint16_t code, uint64_t flags, bool repeat, const std::optional<Frames::Frame>& frame,
         const std::optional<PreKey>& before) {
  State& s = state();
  log([&] {
    return "key " + shownKey(code, flags) + " front=" + (s.front.load() ? "true" : "false") +
           " editing=" + (s.editing ? s.editing->hit.label() : "-");
  });
  if (!s.front.load()) return;
  // Before anything of this key is recorded: a touch typist's next key often comes within the wait.
  if (s.pendingReturn && !plainReturn(code, flags)) resolveReturn(before);
  if (s.episode) closeEpisode();
  s.lastInput = now();
  if (s.settling) settle(*s.settling);
  commitWheel();
  commitSlide();

  const bool commandOrControl = heldCommandOrControl(flags);
  const bool named = KEYNAMES.contains(code);
  if (!named && !commandOrControl) {
    if (!s.editing) {
      if (const std::optional<Element> poll = pollAppNow()) {
        const std::optional<Element> el = AXAttr::element(*poll, "AXFocusedUIElement");
        if (el && Reader::in(Reader::TEXTUAL, AXAttr::string(*el, "AXRole").value_or(""))) focused(*el);
      }
    }
    if (s.editing) s.editing->keyed = true;
    return;
  }
  const std::optional<std::string> name = nameOf(code);
  if (!name) return;

  if (s.editing) {
    if (Reader::in(EDITING, *name)) {
      if (Reader::in(CHANGING, *name)) s.editing->keyed = true;
      return;
    }
    if ((flags & COMMAND) && !(flags & CONTROL) && Reader::in(EDIT_SHORTCUTS, *name)) {
      if (*name == "v" || *name == "x" || *name == "z") s.editing->keyed = true;
      return;
    }
    if (*name == "tab" && !commandOrControl) {
      flush(true, true);
      return;
    }
  } else if (*name == "space" && !commandOrControl && s.app) {
    const std::optional<Element> focus = AXAttr::element(*s.app, "AXFocusedUIElement");
    if (focus && hitOf(*focus).role == "AXWebArea") return;
  }

  const std::string combo = combination(*name, flags);
  const double t = now();
  if (s.lastKey && s.lastKey->key == combo && span(s.lastKey->time, t) < REPEAT_WITHIN && !s.editing) {
    s.lastKey->time = t;
    ++s.lastKey->times;
    emit({{"ev", "patch"}, {"n", s.lastKey->n}, {"times", s.lastKey->times}});
    return;
  }
  if (repeat) return;
  if (s.lastMenu && s.lastMenu->key == combo && span(s.lastMenu->time, t) < MENU_JOIN) {
    emit({{"ev", "patch"}, {"n", s.lastMenu->n}, {"key", combo}});
    s.lastMenu.reset();
    return;
  }

  const std::optional<Hit> element = s.editing ? std::optional<Hit>(s.editing->hit) : focusedHit();
  if (s.editing && combo == "return" && !secureField(s.editing->hit)) {
    std::string pre = s.editing->last;
    if (s.preKey && span(s.preKey->at, t) < PRE_KEY_AGE && s.preKey->el == s.editing->hit.el) pre = s.preKey->value;
    s.pendingReturn = PendingReturn{s.editing->hit, std::move(pre), combo, t};
    platform::current().runtime.mainLoop().schedule(RETURN_WAIT, 0, [] { serial([] { resolveReturn(); }); });
    return;
  }
  flush(combo == "return", true);
  const int64_t n = step({{"do", "key"}, {"key", combo}}, element);
  s.lastKey = KeyStep{n, combo, now(), 1};
  if (commandOrControl) s.lastShortcut = Shortcut{n, combo, now()};
  caption(n, element, combo, frame);
}

void resolveReturn(const std::optional<PreKey>& seen) {
  State& s = state();
  if (!s.pendingReturn) return;
  const PendingReturn p = std::move(*s.pendingReturn);
  s.pendingReturn.reset();
  std::string current;
  if (seen && seen->el == p.hit.el) {
    current = seen->value;
  } else if (AXAttr::alive(p.hit.el)) {
    current = AXAttr::string(p.hit.el, "AXValue").value_or("");
  }
  const bool sameEdit = s.editing && s.editing->hit.el == p.hit.el;
  if (Actions::breaks(p.pre) < Actions::breaks(current) && Actions::squeeze(current) == Actions::squeeze(p.pre)) {
    if (sameEdit) {
      s.editing->last = current;
      s.editing->keyed = true;
    }
    return;
  }
  if (sameEdit) {
    s.editing->last = p.pre;
    s.preKey = PreKey{now(), p.pre, p.hit.el};
    flush(true, true);
    if (AXAttr::alive(p.hit.el)) s.editing = Editing{.hit = p.hit, .start = current, .last = current};
  }
  const int64_t n = step({{"do", "key"}, {"key", p.name}}, p.hit);
  s.lastKey = KeyStep{n, p.name, now(), 1};
}

}  // namespace tavrin::Watch
