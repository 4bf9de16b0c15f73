#include "platform/sim/Reactions.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Utf8.h"

namespace platform::sim {

namespace {

using input::Event;
using N = Names::Known;

bool isTextRole(const World::Node& n) {
  return n.role == "AXTextField" || n.role == "AXTextArea" || n.role == "AXComboBox";
}

const ax::Value* attribute(const World::Node& n, uint32_t name) {
  for (const auto& [id, value] : n.attributes) {
    if (id == name) return &value;
  }
  return nullptr;
}

// The modifier flags a key reaction may name.
constexpr uint64_t kModifiers = input::kCommand | input::kShift | input::kOption | input::kControl;

// The changes the scene declares for `kind` on the element or the nearest element above it, if
// any; they take the place of the application's own reaction. A key's `code` and `flags` pick
// among key reactions.
const std::vector<SceneReactionChange>* declared(World& world, World::App& app, uint64_t node,
                                                 std::string_view kind, std::optional<uint16_t> code,
                                                 uint64_t flags) {
  const uint32_t name = world.names.intern(kind);
  for (uint64_t at = node;; at = app.nodes[at].parent) {
    for (const World::Node::Reaction& r : app.nodes[at].rare().reactions) {
      if (r.kind != Trigger::Kind::kInput || r.name != name || (r.code && r.code != code)) continue;
      if (!r.modifiers || *r.modifiers == (flags & kModifiers)) return &r.changes;
    }
    if (at == 0) return nullptr;
  }
}

// Runs the declared reaction when there is one; otherwise `builtIn`.
template <class BuiltIn>
void respond(World& world, World::App& app, uint64_t node, std::string_view kind, BuiltIn builtIn,
             std::optional<uint16_t> code = std::nullopt, uint64_t flags = 0) {
  if (const std::vector<SceneReactionChange>* changes = declared(world, app, node, kind, code, flags)) {
    const std::vector<SceneReactionChange> copy =
        *changes;  // a change may remove the element that holds them
    for (const SceneReactionChange& c : copy) world.change(c.change(world.names), "reaction");
    return;
  }
  builtIn();
}

void set(World& world, const ax::Element& e, std::string attribute, ax::Value value) {
  world.change(Change::set(e, std::move(attribute), std::move(value)), "reaction");
}

World::Window* windowNumbered(World::App& app, uint32_t number) {
  for (World::Window& w : app.windows) {
    if (w.alive && w.number == number) return &w;
  }
  return nullptr;
}

// The element a mouse or scroll event lands on: for a post to the process, inside the window its
// window fields name; else in the application's topmost window at the point.
std::optional<ax::Element> aim(World& world, World::App& app, Route route, const Event& event) {
  uint32_t number = uint32_t(event.integer(input::kWindowUnderPointer));
  if (number == 0) number = event.windowNumber;
  if (route == Route::kProcess && number != 0) {
    if (World::Window* w = windowNumbered(app, number)) return world.hitIn(app, *w, event.location.x, event.location.y);
  }
  return world.hit(app.pid, event.location.x, event.location.y);
}

void focusWindow(World& world, World::App& app, World::Window& w) {
  if (!w.focused) set(world, {app.pid, w.root}, "AXFocused", true);
}

void down(World& world, World::App& app, AppInput& state, Route route, const Event& event, const ax::Element& at) {
  World::Node& n = app.nodes[at.node];
  World::Window* w = World::windowOf(app, n);
  if (!w) return;
  // The user's click brings its application to the front; a click posted to the process does not.
  if (route != Route::kProcess && !app.active) world.change(Change::activate(app.pid), "reaction");
  focusWindow(world, app, *w);
  if (isTextRole(n) && app.focus != at.node) set(world, at, "AXFocused", true);
  if (event.type == input::kLeftMouseDown && at.node == w->root &&
      event.location.y < w->frame.origin.y + kTitleBarHeight) {
    state.dragging = size_t(w - app.windows.data());
    state.dragFrom = event.location;
  }
}

// The nearest element at or above `node` that offers `action`.
std::optional<uint64_t> offering(World::App& app, uint64_t node, uint32_t action) {
  for (uint64_t at = node; at != 0; at = app.nodes[at].parent) {
    for (const auto& [name, result] : app.nodes[at].rare().actions) {
      if (name == action) return at;
    }
  }
  return std::nullopt;
}

void press(World& world, World::App& app, uint64_t node, bool right) {
  const std::string_view action = right ? "AXShowMenu" : "AXPress";
  const uint32_t name = world.names.intern(action);
  auto target = offering(app, node, name);
  if (!target) return;
  ax::Error result = ax::Error::kSuccess;
  for (const auto& [known, code] : app.nodes[*target].rare().actions) {
    if (known == name) result = code;
  }
  // A chosen menu item blinks before its menu closes and it acts, so the release reaches the
  // taps well before the item's notice.
  if (result == ax::Error::kSuccess && !right && app.nodes[*target].role == "AXMenuItem") {
    world.change(Change::choose({app.pid, *target}), "reaction");
    return;
  }
  world.react({.kind = Trigger::Kind::kPerform,
               .element = {app.pid, *target},
               .name = action,
               .accepted = result == ax::Error::kSuccess});
}

// Text editing: the value, the selected range and so the character count move together.
struct Text {
  std::string value;
  int64_t location = 0, length = 0;  // UTF-16 units, within the value
  bool attributed = false;
};

Text textOf(const World::Node& n) {
  Text t;
  if (const ax::Value* v = attribute(n, N::kAXValue)) {
    if (const auto* s = v->get<std::string>()) t.value = *s;
    if (const auto* a = v->get<ax::AttributedText>()) {
      t.value = a->text;
      t.attributed = true;
    }
  }
  const int64_t size = int64_t(utf16Length(t.value));
  t.location = size;
  if (const ax::Value* r = attribute(n, N::kAXSelectedTextRange); r && r->get<ax::Range>()) {
    const ax::Range& range = *r->get<ax::Range>();
    t.location = std::clamp<int64_t>(range.location, 0, size);
    t.length = std::clamp<int64_t>(range.length, 0, size - t.location);
  }
  return t;
}

// UTF-16 units of the character that ends the text.
int64_t lastCharacter(std::string_view text) {
  if (text.empty()) return 0;
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return int64_t(utf16Length(text.substr(i)));
}

// UTF-16 units of the character that starts at `location`.
int64_t nextCharacter(const Text& t) {
  return int64_t(utf16Length(utf16Slice(t.value, t.location, 1)));
}

// Replaces the selection with `insert` and leaves the caret after it.
void replace(Text& t, std::string_view insert) {
  std::string_view all = t.value;
  std::string_view head = utf16Slice(all, 0, t.location);
  std::string_view tail = all.substr(utf16Slice(all, 0, t.location + t.length).size());
  std::string value = std::string(head) + std::string(insert) + std::string(tail);
  t.location = int64_t(utf16Length(head) + utf16Length(insert));
  t.length = 0;
  t.value = std::move(value);
}

// Deletes the selection, or else the character before (or after) the caret.
void erase(Text& t, bool forward) {
  if (t.length == 0) {
    if (forward) {
      t.length = nextCharacter(t);
    } else {
      t.length = lastCharacter(utf16Slice(t.value, 0, t.location));
      t.location -= t.length;
    }
  }
  replace(t, "");
}

// The caret one character to the left or right; a selection collapses to that edge.
void step(Text& t, bool right) {
  if (t.length > 0) {
    if (right) t.location += t.length;
  } else {
    t.location += right ? nextCharacter(t) : -lastCharacter(utf16Slice(t.value, 0, t.location));
  }
  t.length = 0;
}

void store(World& world, const ax::Element& e, const Text& before, const Text& after) {
  if (after.value != before.value) {
    set(world, e, "AXValue",
        after.attributed ? ax::Value(ax::AttributedText{after.value}) : ax::Value(after.value));
  }
  if (after.location != before.location || after.length != before.length) {
    set(world, e, "AXSelectedTextRange", ax::Range{after.location, after.length});
  }
}

enum Key : uint16_t {
  kA = 0,
  kX = 7,
  kC = 8,
  kV = 9,
  kReturn = 36,
  kDelete = 51,
  kEnter = 76,
  kForwardDelete = 117,
  kLeft = 123,
  kRight = 124,
  kDown = 125,
  kUp = 126,
};

// Return in a single-line field presses its window's default button (the window's AXDefaultButton),
// as a click on that button would; nothing when the window names none.
void pressDefault(World& world, World::App& app, const World::Node& field) {
  const World::Window* w = World::windowOf(app, field);
  if (!w) return;
  const ax::Value* named = attribute(app.nodes[w->root], world.names.intern("AXDefaultButton"));
  const ax::Element* button = named ? named->get<ax::Element>() : nullptr;
  if (!button || button->pid != app.pid || button->node >= app.nodes.size() || !app.nodes[button->node].alive) return;
  press(world, app, button->node, false);
}

void typeInto(World& world, World::App& app, const ax::Element& e, const Event& event) {
  const World::Node& n = app.nodes[e.node];
  const Text before = textOf(n);
  Text t = before;
  const uint16_t code = uint16_t(event.integer(input::kKeyboardKeyCode));
  const bool command = event.flags & input::kCommand;
  if (command && (code == kC || code == kX)) {
    // A secure field lets nothing of its value out.
    if (t.length == 0 || n.secure()) return;
    const std::string selected(utf16Slice(t.value, t.location, t.length));
    world.pasteboard.replace(world.now(), "application", {{{kPlainTextType, selected}}}, app.pid);
    if (code == kC) return;
    erase(t, false);
  } else if (command && code == kV) {
    // The text lands when the application gets to it, over whatever is selected then.
    const std::optional<std::string> text = world.pasteboard.text();
    if (text && app.paste) world.later(*app.paste, Change::set(e, "AXSelectedText", *text));
    return;
  } else if (event.flags & (input::kCommand | input::kControl)) {
    if (code != kA) return;  // other shortcuts belong to menus
    t.location = 0;
    t.length = int64_t(utf16Length(t.value));
  } else if (code == kDelete || code == kForwardDelete) {
    erase(t, code == kForwardDelete);
  } else if (code == kLeft || code == kRight) {
    step(t, code == kRight);
  } else if (code == kUp || code == kDown) {
    t.location = code == kUp ? 0 : int64_t(utf16Length(t.value));
    t.length = 0;
  } else if (code == kReturn || code == kEnter) {
    if (n.role != "AXTextArea") return pressDefault(world, app, n);
    replace(t, "\n");
  } else if (!event.text.empty()) {
    replace(t, fromUtf16(event.text));
  }
  store(world, e, before, t);
}

// Up and down arrows move the one selected row of a table or outline, or child of a list. The
// row then does what its selection does however it came, as a reading pane that follows it.
void moveSelection(World& world, World::App& app, uint64_t container, int direction) {
  const World::Node& c = app.nodes[container];
  const bool list = c.role == "AXList";
  const uint32_t selected = world.names.intern("AXSelected");
  std::vector<uint64_t> rows;
  for (uint64_t child : c.children) {
    if (app.nodes[child].alive && (list || app.nodes[child].role == "AXRow")) rows.push_back(child);
  }
  if (rows.empty()) return;
  std::optional<size_t> current;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ax::Value* v = attribute(app.nodes[rows[i]], selected);
    if (v && v->get<bool>() && *v->get<bool>()) current = i;
  }
  size_t next = 0;
  if (current) next = size_t(std::clamp<int64_t>(int64_t(*current) + direction, 0, int64_t(rows.size()) - 1));
  if (current == next) return;
  if (current) set(world, {app.pid, rows[*current]}, "AXSelected", false);
  set(world, {app.pid, rows[next]}, "AXSelected", true);
  set(world, {app.pid, container}, list ? "AXSelectedChildren" : "AXSelectedRows",
      ax::Array{ax::Element{app.pid, rows[next]}});
  world.react({.kind = Trigger::Kind::kSet,
               .element = {app.pid, rows[next]},
               .name = "AXSelected",
               .accepted = true});
}

void key(World& world, World::App& app, const Event& event) {
  const uint16_t code = uint16_t(event.integer(input::kKeyboardKeyCode));
  // Without a focused element the key still reaches the application, whose own key reactions
  // (its menus' key equivalents) answer it.
  const bool focused = app.focus != 0 && app.nodes[app.focus].alive;
  auto byItself = [&] {
    if (!focused) return;
    const World::Node& n = app.nodes[app.focus];
    if (isTextRole(n)) {
      typeInto(world, app, {app.pid, app.focus}, event);
      return;
    }
    if (code != kUp && code != kDown) return;
    uint64_t container = n.role == "AXRow" ? n.parent : app.focus;
    const auto& role = app.nodes[container].role;
    if (role == "AXTable" || role == "AXOutline" || role == "AXList")
      moveSelection(world, app, container, code == kUp ? -1 : 1);
  };
  respond(world, app, focused ? app.focus : 0, "key", byItself, code, event.flags);
}

void scroll(World& world, World::App& app, uint64_t node, const Event& event) {
  for (uint64_t at = node; at != 0; at = app.nodes[at].parent) {
    const World::Node& n = app.nodes[at];
    if (n.role != kScrollAreaRole || !n.frame) continue;
    const ax::Size reach = World::extent(app, n);
    // Positive deltas move the content down and right: the offset shrinks. It stays within the
    // content.
    const double x = std::clamp(n.rare().scroll.x - event.real(input::kScrollPointDeltaAxis2), 0.0,
                                std::max(0.0, reach.width - n.frame->size.width));
    const double y = std::clamp(n.rare().scroll.y - event.real(input::kScrollPointDeltaAxis1), 0.0,
                                std::max(0.0, reach.height - n.frame->size.height));
    if (x != n.rare().scroll.x || y != n.rare().scroll.y)
      set(world, {app.pid, at}, "scroll", ax::Point{x, y});
    return;
  }
}

bool isDown(uint32_t type) {
  return type == input::kLeftMouseDown || type == input::kRightMouseDown || type == input::kOtherMouseDown;
}
bool isUp(uint32_t type) {
  return type == input::kLeftMouseUp || type == input::kRightMouseUp || type == input::kOtherMouseUp;
}

}  // namespace

void receive(World& world, World::App& app, AppInput& state, Route route, const Event& event) {
  const uint32_t type = event.type;
  if (type == input::kApplicationKitDefined) {
    if (event.subtype != input::kActivated && event.subtype != input::kDeactivated) return;
    const bool on = event.subtype == input::kActivated;
    respond(world, app, 0, on ? "activate" : "deactivate", [&] { state.fakeActive = on; });
    return;
  }
  if (type == input::kWindowFocus) {
    if (event.subtype != input::kFocus) return;
    respond(world, app, 0, "focus", [&] {
      if (!state.lastWindow) return;
      if (World::Window* w = windowNumbered(app, *state.lastWindow)) focusWindow(world, app, *w);
    });
    return;
  }
  if (type == input::kKeyDown) {
    key(world, app, event);
    return;
  }
  if (type == input::kLeftMouseDragged) {
    if (!state.dragging) return;
    World::Window& w = app.windows[*state.dragging];
    if (!w.alive) return;
    respond(world, app, w.root, "drag", [&] {
      const ax::Point to{w.frame.origin.x + event.location.x - state.dragFrom.x,
                         w.frame.origin.y + event.location.y - state.dragFrom.y};
      set(world, {app.pid, w.root}, "AXPosition", to);
    });
    state.dragFrom = event.location;
    return;
  }
  if (type != input::kScrollWheel && type != input::kMouseMoved && !isDown(type) && !isUp(type)) return;
  auto at = aim(world, app, route, event);
  if (at) {
    if (const World::Window* w = World::windowOf(app, app.nodes[at->node])) state.lastWindow = w->number;
  }
  if (type == input::kScrollWheel) {
    if (at) respond(world, app, at->node, "scroll", [&] { scroll(world, app, at->node, event); });
    return;
  }
  if (isDown(type)) {
    state.pressed = at ? std::optional(at->node) : std::nullopt;
    state.pressedButton = type;
    state.dragging.reset();
    if (at) respond(world, app, at->node, "down", [&] { down(world, app, state, route, event, *at); });
    return;
  }
  if (isUp(type)) {
    const bool dragged = state.dragging.has_value();
    state.dragging.reset();
    const auto pressed = std::exchange(state.pressed, std::nullopt);
    // A drop: the left button went down on one element and comes up on another; the application
    // does nothing with it by itself.
    if (!dragged && at && pressed && *pressed != at->node && type == input::kLeftMouseUp &&
        state.pressedButton == input::kLeftMouseDown) {
      respond(world, app, at->node, "drop", [] {});
      return;
    }
    // A press is a release on the element the button went down on, with the same button.
    if (dragged || !at || pressed != at->node || state.pressedButton + 1 != type) return;
    if (type == input::kOtherMouseUp) return;
    respond(world, app, at->node, "press", [&] { press(world, app, at->node, type == input::kRightMouseUp); });
    // The second left click in a row (click state 2) makes a double click; by itself it does nothing.
    if (type == input::kLeftMouseUp && event.integer(input::kMouseClickState) == 2) {
      respond(world, app, at->node, "double", [] {});
    }
  }
}

}  // namespace platform::sim
