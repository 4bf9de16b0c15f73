#include "platform/sim/World.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <variant>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "platform/Input.h"
#include "platform/Utf8.h"

namespace platform::sim {

namespace {

// How long a menu item the user chose blinks before it acts.
constexpr double kMenuBlink = 0.05;

// The user-perceived characters of `text`: what a secure field shows one mask for.
size_t graphemes(std::string_view text) {
  if (text.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return utf16Length(text);
  const icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  it->setText(units);
  size_t n = 0;
  for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) ++n;
  return n;
}

using ax::Error;
using Answer = ax::Result<ax::Value>;
using N = Names::Known;

Answer ok(ax::Value v) {
  return Answer{Error::kSuccess, std::move(v)};
}

// ok() into the value of an answer being made.
template <class V>
Error put(ax::Value& out, V&& v) {
  out = std::forward<V>(v);
  return Error::kSuccess;
}

bool contains(const ax::Rect& r, double x, double y) {
  return x >= r.origin.x && x < r.origin.x + r.size.width && y >= r.origin.y &&
         y < r.origin.y + r.size.height;
}

bool scrolls(const World::Node& n) {
  return n.frame && n.role == kScrollAreaRole;
}

bool holdsRows(const World::Node& n) {
  return n.role == "AXTable" || n.role == "AXOutline";
}

bool overlap(const ax::Rect& a, const ax::Rect& b) {
  return std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) > std::max(a.origin.x, b.origin.x) &&
         std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) > std::max(a.origin.y, b.origin.y);
}

template <class T>
auto findName(std::vector<std::pair<uint32_t, T>>& list, uint32_t name) {
  return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == name; });
}

template <class T>
auto findName(const std::vector<std::pair<uint32_t, T>>& list, uint32_t name) {
  return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == name; });
}

}  // namespace

World::World(Scene& scene)
    : names(std::move(scene.names)),
      displays(scene.displays),
      desktop(scene.desktop),
      session(scene.session),
      trusted(scene.accessibilityTrusted),
      screenCapture(scene.screenCaptureGranted),
      reduceMotion(scene.reduceMotion),
      ids(std::move(scene.ids)) {
  for (auto& declared : scene.applications) addApp(declared);
  installed = scene.installed;
  memoryPressure = scene.memoryPressure;
  pasteboard.items = scene.pasteboard;
  pasteboard.failing = scene.failingPasteboardWrites;
  for (const SceneProcess& p : scene.processes) processes[p.pid] = p;
  pid_t highest = 0;
  for (const App& a : apps) highest = std::max(highest, a.pid);
  for (const SceneProcess& p : scene.processes) highest = std::max({highest, p.pid, p.parent});
  nextPid = highest + 1;
  // Windows opened later take numbers that no declared window has.
  uint64_t highestWindow = 0;
  for (const SceneApplication& a : scene.applications) {
    for (const SceneWindow& w : a.windows)
      highestWindow = std::max<uint64_t>(highestWindow, w.number.value_or(0));
  }
  for (const SceneInstalled& i : scene.installed) {
    if (i.launch.window)
      highestWindow = std::max<uint64_t>(highestWindow, i.launch.window->number.value_or(0));
  }
  nextWindowNumber = highestWindow + 1;
  // The active application's windows lie in front, then the others in scene order.
  for (int pass = 0; pass < 2; ++pass) {
    for (const App& app : apps) {
      if (app.active != (pass == 0)) continue;
      for (size_t i = 0; i < app.windows.size(); ++i) order_.emplace_back(app.pid, i);
    }
  }
}

void World::addApp(SceneApplication& declared) {
  ++changes_;
  App app;
  app.pid = declared.pid;
  app.bundleId = declared.bundleId;
  app.name = declared.name;
  app.bundlePath = declared.bundlePath;
  app.version = declared.version;
  app.active = declared.active;
  app.hidden = declared.hidden;
  app.terminated = declared.terminated;
  app.finishedLaunching = declared.finishedLaunching;
  app.latency = declared.latency;
  app.hung = declared.hung;
  app.paste = declared.paste;
  app.nodes = std::move(declared.nodes);
  for (size_t i = 0; i < declared.windows.size(); ++i) {
    SceneWindow& ws = declared.windows[i];
    Window w;
    w.number = ws.number;
    w.title = ws.title;
    w.frame = ws.frame;
    w.layer = ws.layer;
    w.alpha = ws.alpha;
    w.unlisted = ws.unlisted;
    w.minimized = ws.minimized;
    w.desktop = ws.desktop;
    w.main = ws.main;
    w.focused = ws.focused;
    w.root = ws.root;
    w.alive = !declared.terminated && !ws.later;
    for (ScenePaint p : ws.paint) {
      p.frame.origin =
          ax::Point{p.frame.origin.x - ws.frame.origin.x, p.frame.origin.y - ws.frame.origin.y};
      w.paint.push_back(std::move(p));
    }
    app.windows.push_back(std::move(w));
  }
  app.menuBar = declared.menuBar;
  if (declared.focus) app.focus = declared.focus->node;
  if (app.terminated) {
    for (Node& n : app.nodes) n.alive = false;
  }
  app.held = app.nodes.size() * kElementCost;
  for (const Node& n : app.nodes) app.held += heldBy(n);
  for (const Window& w : app.windows) app.held += w.title ? w.title->size() : 0;
  signing[app.pid] = declared.signing;
  refusesActivation[app.pid] = declared.refusesActivation;
  forward[app.pid] = declared.forward;
  observable[app.pid] = declared.observable;
  focusNotices[app.pid] = declared.focusNotices;
  appIndex_.emplace(app.pid, apps.size());
  apps.push_back(std::move(app));
}

World::App* World::app(pid_t pid) {
  // A caller asks one application call after call. Applications keep their places and pids.
  if (lastApp_ < apps.size() && apps[lastApp_].pid == pid) return &apps[lastApp_];
  auto it = appIndex_.find(pid);
  if (it == appIndex_.end()) return nullptr;
  lastApp_ = it->second;
  return &apps[it->second];
}

World::Node* World::node(const ax::Element& e) {
  App* a = app(e.pid);
  return a ? node(*a, e.node) : nullptr;
}

World::Node* World::node(App& app, uint64_t id) {
  if (app.terminated || id >= app.nodes.size()) return nullptr;
  Node& n = app.nodes[id];
  return n.alive ? &n : nullptr;
}

Answer World::read(const ax::Element& e, uint32_t name) {
  if (isSystemWide(e)) return systemWide(name);
  App* a = app(e.pid);
  Node* n = a ? node(*a, e.node) : nullptr;
  if (!n) return Answer{Error::kInvalidUIElement};
  return read(*a, e.node, *n, name);
}

Answer World::read(App& app, uint64_t id, Node& n, uint32_t name) {
  Answer answer;
  answer.error = readInto(app, id, n, name, answer.value);
  return answer;
}

Error World::readInto(App& app, uint64_t id, Node& n, uint32_t name, ax::Value& out) {
  if (n.hasRare()) {
    const Node::Rare& rare = n.rare();
    if (auto it = findName(rare.errors, name); it != rare.errors.end()) return it->second;
    if (rare.secure) {
      if (auto shown = hidden(n, name, out)) return *shown;
    }
  }
  if (auto it = findName(n.attributes, name); it != n.attributes.end()) {
    if (it->second.empty()) return Error::kNoValue;
    out = it->second;
    return Error::kSuccess;
  }
  return derived(app, id, n, name, out);
}

Answer World::systemWide(uint32_t name) {
  if (name == N::kAXRole) return ok("AXSystemWide");
  if (name == N::kAXFocusedApplication) {
    for (const App& a : apps) {
      if (a.active && !a.terminated) return ok(ax::Element{a.pid, 0});
    }
    return Answer{Error::kNoValue};
  }
  return Answer{Error::kAttributeUnsupported};
}

std::optional<Error> World::derivedText(const Node& n, uint32_t name, ax::Value& out) const {
  auto value = findName(n.attributes, N::kAXValue);
  if (value == n.attributes.end()) return std::nullopt;
  const std::string* text = value->second.get<std::string>();
  if (const auto* styled = value->second.get<ax::AttributedText>()) text = &styled->text;
  if (!text) return std::nullopt;
  if (name == N::kAXNumberOfCharacters) return put(out, int64_t(utf16Length(*text)));
  auto range = findName(n.attributes, N::kAXSelectedTextRange);
  const ax::Range* selected = range == n.attributes.end() ? nullptr : range->second.get<ax::Range>();
  if (!selected) return std::nullopt;
  return put(out, std::string(utf16Slice(*text, selected->location, selected->length)));
}

std::optional<Error> World::hidden(const Node& n, uint32_t name, ax::Value& out) const {
  if (name != N::kAXValue && name != N::kAXNumberOfCharacters && name != N::kAXSelectedText) return std::nullopt;
  std::string_view held;
  if (auto value = findName(n.attributes, N::kAXValue); value != n.attributes.end()) {
    if (const auto* text = value->second.get<std::string>()) held = *text;
  }
  if (name == N::kAXSelectedText) return put(out, std::string());
  if (name == N::kAXValue) {
    if (n.secure()->shows == SceneSecure::Shows::kNothing) return put(out, std::string());
    std::string masks;
    for (size_t i = graphemes(held); i > 0; --i) masks += kSecureMask;
    return put(out, std::move(masks));
  }
  switch (n.secure()->count) {
    case SceneSecure::Count::kUtf16:
      return put(out, int64_t(utf16Length(held)));
    case SceneSecure::Count::kCharacters:
      return put(out, int64_t(graphemes(held)));
    case SceneSecure::Count::kNone:
      break;
  }
  return Error::kAttributeUnsupported;
}

void World::replaceSelection(Node& n, const std::string& text) {
  auto value = findName(n.attributes, N::kAXValue);
  std::string all;
  bool styled = false;
  if (value != n.attributes.end()) {
    if (const auto* s = value->second.get<std::string>()) all = *s;
    if (const auto* a = value->second.get<ax::AttributedText>()) {
      all = a->text;
      styled = true;
    }
  }
  // Without a selection the caret stands at the end.
  const int64_t size = int64_t(utf16Length(all));
  int64_t location = size, length = 0;
  if (auto range = findName(n.attributes, N::kAXSelectedTextRange); range != n.attributes.end()) {
    if (const auto* r = range->second.get<ax::Range>()) {
      location = std::clamp<int64_t>(r->location, 0, size);
      length = std::clamp<int64_t>(r->length, 0, size - location);
    }
  }
  const std::string_view head = utf16Slice(all, 0, location);
  const std::string_view tail = std::string_view(all).substr(utf16Slice(all, 0, location + length).size());
  const std::string replaced = std::string(head) + text + std::string(tail);
  const ax::Range caret{int64_t(utf16Length(head) + utf16Length(text)), 0};
  auto put = [&](uint32_t name, ax::Value v) {
    if (auto it = findName(n.attributes, name); it != n.attributes.end()) {
      it->second = std::move(v);
    } else {
      n.attributes.emplace_back(name, std::move(v));
    }
  };
  put(N::kAXValue, styled ? ax::Value(ax::AttributedText{replaced}) : ax::Value(replaced));
  put(N::kAXSelectedTextRange, caret);
}

Error World::derived(App& app, uint64_t id, Node& n, uint32_t name, ax::Value& out) {
  // Only the names numbered first are ever derived; most names a listing asks are not.
  if (name >= N::kKnownCount) return Error::kAttributeUnsupported;
  auto element = [&](uint64_t node) { return put(out, ax::Element{app.pid, node}); };
  if (id == 0) {
    switch (name) {
      case N::kAXRole:
        return put(out, "AXApplication");
      case N::kAXTitle:
        if (app.name) return put(out, *app.name);
        break;
      case N::kAXWindows:
      case N::kAXChildren: {
        // Windows on another desktop are out of the application's reach until that desktop shows.
        ax::Array list;
        for (const Placed& p : stack()) {
          if (p.app == &app && p.window->desktop == desktop)
            list.emplace_back(ax::Element{app.pid, p.window->root});
        }
        if (name == N::kAXChildren && app.menuBar && app.nodes[app.menuBar].alive)
          list.emplace_back(ax::Element{app.pid, app.menuBar});
        return put(out, std::move(list));
      }
      case N::kAXFocusedWindow:
      case N::kAXMainWindow:
        for (const Window& w : app.windows) {
          if (w.alive && (name == N::kAXFocusedWindow ? w.focused : w.main)) return element(w.root);
        }
        return Error::kNoValue;
      case N::kAXFrontmost:
        return put(out, app.active);
      case N::kAXHidden:
        return put(out, app.hidden);
      case N::kAXMenuBar:
        if (app.menuBar && app.nodes[app.menuBar].alive) return element(app.menuBar);
        break;
      case N::kAXFocusedUIElement:
        if (app.focus && app.nodes[app.focus].alive) return element(app.focus);
        return Error::kNoValue;
    }
    return Error::kAttributeUnsupported;
  }
  if (name == N::kAXChildren) {
    ax::Array list;
    list.reserve(n.children.size());
    for (uint64_t c : n.children) list.emplace_back(ax::Element{app.pid, c});
    return put(out, std::move(list));
  }
  if (name == N::kAXNumberOfCharacters || name == N::kAXSelectedText) {
    if (auto text = derivedText(n, name, out)) return *text;
  }
  const Window* w = windowOf(app, n);
  if (w && id == w->root) {
    switch (name) {
      case N::kAXRole:
        return put(out, "AXWindow");
      case N::kAXTitle:
        if (w->title) return put(out, *w->title);
        break;
      case N::kAXPosition:
        return put(out, w->frame.origin);
      case N::kAXSize:
        return put(out, w->frame.size);
      case N::kAXMinimized:
        return put(out, w->minimized);
      case N::kAXMain:
        return put(out, w->main);
      case N::kAXFocused:
        return put(out, w->focused);
      case N::kAXParent:
        return element(0);
    }
    return Error::kAttributeUnsupported;
  }
  if (name == N::kAXValue) {
    if (const std::optional<BarOf> bound = barOf(app, id)) {
      const Node& area = app.nodes[bound->area];
      const auto [low, high] = barRange(n);
      const double range = scrollRange(app, area, bound->vertical);
      const double offset = bound->vertical ? area.rare().scroll.y : area.rare().scroll.x;
      return put(out, range > 0 ? low + (high - low) * offset / range : low);
    }
  }
  switch (name) {
    case N::kAXRole:
      if (n.role) return put(out, *n.role);
      break;
    case N::kAXTitle:
      if (n.rare().title) return put(out, *n.rare().title);
      break;
    case N::kAXPosition:
      if (n.frame) return put(out, frameOf(app, n)->origin);
      break;
    case N::kAXSize:
      if (n.frame) return put(out, n.frame->size);
      break;
    case N::kScroll:
      if (scrolls(n)) return put(out, n.rare().scroll);
      break;
    case N::kAXRows:
    case N::kAXVisibleRows:
      if (holdsRows(n)) return put(out, rowsOf(app, n, name == N::kAXVisibleRows));
      break;
    case N::kAXFocused:
      return put(out, app.focus == id);
    case N::kAXParent:
      return element(n.parent);
    case N::kAXWindow:
    case N::kAXTopLevelUIElement:
      // Trees outside windows (the menu bar) belong to no window.
      if (w) return element(w->root);
      break;
  }
  return Error::kAttributeUnsupported;
}

void World::store(const ax::Element& e, uint32_t name, const ax::Value& value) {
  ++changes_;
  Node* n = node(e);
  if (!n) return;
  App& a = *app(e.pid);
  // What this write can change of what the application keeps: the attribute itself, the value and
  // selection a selected text rewrites, and the titles and role the element or its window mirror.
  const Window* own = windowOf(a, *n);
  if (own && own->root != e.node) own = nullptr;
  const auto kept = [&] {
    size_t bytes = (n->rare().title ? n->rare().title->size() : 0) + (n->role ? n->role->size() : 0);
    if (own && own->title) bytes += own->title->size();
    for (const auto& entry : n->attributes) {
      if (entry.first == name || entry.first == N::kAXValue || entry.first == N::kAXSelectedTextRange) {
        bytes += kEntryCost + footprint(entry.second);
      }
    }
    return bytes;
  };
  const size_t before = kept();
  const bool* flag = value.get<bool>();
  const std::string* text = value.get<std::string>();
  const ax::Point* point = value.get<ax::Point>();
  const ax::Size* size = value.get<ax::Size>();
  // Geometry that is not finite would poison hit tests and the window list; it stays a plain value.
  if (point && !(std::isfinite(point->x) && std::isfinite(point->y))) point = nullptr;
  if (size &&
      !(std::isfinite(size->width) && std::isfinite(size->height) && size->width >= 0 && size->height >= 0)) {
    size = nullptr;
  }
  bool mirrored = false;
  if (e.node == 0) {
    if (name == N::kAXHidden && flag) {
      a.hidden = *flag;
      mirrored = true;
    } else if (name == N::kAXFrontmost && flag) {
      if (*flag) {
        if (forward[a.pid] == Forward::kFrontmost) activate(a);
      } else {
        a.active = false;
      }
      mirrored = true;
    }
  } else if (Window* w = windowOf(a, *n); w && w->root == e.node) {
    mirrored = true;
    if (name == N::kAXTitle && text) {
      w->title = *text;
    } else if (name == N::kAXPosition && point) {
      w->frame.origin = *point;
    } else if (name == N::kAXSize && size) {
      w->frame.size = *size;
    } else if (name == N::kAXMinimized && flag) {
      w->minimized = *flag;
    } else if ((name == N::kAXMain || name == N::kAXFocused) && flag) {
      bool Window::*field = name == N::kAXMain ? &Window::main : &Window::focused;
      if (*flag && field == &Window::focused && !w->focused) notify(e, "AXFocusedWindowChanged");
      if (*flag) {
        for (Window& other : a.windows) other.*field = false;
      }
      w->*field = *flag;
    } else {
      mirrored = false;
    }
  } else {
    mirrored = true;
    if (name == N::kAXSelectedText && text) {
      replaceSelection(*n, *text);
    } else if (name == N::kAXRole && text) {
      n->role = *text;
    } else if (name == N::kAXTitle && text) {
      n->ownRare().title = *text;
    } else if (name == N::kAXPosition && point) {
      ax::Point origin = originOf(a, *n);
      n->frame = ax::Rect{{point->x - origin.x, point->y - origin.y}, n->frame ? n->frame->size : ax::Size{}};
    } else if (name == N::kScroll && point && scrolls(*n)) {
      n->ownRare().scroll = *point;
    } else if (std::optional<BarOf> bound; name == N::kAXValue && (value.get<double>() || value.get<int64_t>()) &&
                                           (bound = barOf(a, e.node))) {
      // The bar moves its area's content: the value's share of the bar's range is the offset's
      // share of how far the content can scroll.
      const double number = value.get<double>() ? *value.get<double>() : double(*value.get<int64_t>());
      const auto [low, high] = barRange(*n);
      Node& area = a.nodes[bound->area];
      const double share = high > low && std::isfinite(number) ? std::clamp((number - low) / (high - low), 0.0, 1.0) : 0;
      (bound->vertical ? area.ownRare().scroll.y : area.ownRare().scroll.x) =
          share * scrollRange(a, area, bound->vertical);
    } else if (name == N::kAXSize && size) {
      n->frame = ax::Rect{n->frame ? n->frame->origin : ax::Point{}, *size};
    } else if (name == N::kAXFocused && flag) {
      // One element per application has the focus: focusing one takes it from the other.
      if (*flag) {
        if (a.focus != e.node) notify(e, "AXFocusedUIElementChanged");
        a.focus = e.node;
      } else if (a.focus == e.node) {
        a.focus = 0;
      }
    } else {
      mirrored = false;
    }
  }
  auto it = findName(n->attributes, name);
  if (mirrored) {
    if (it != n->attributes.end()) n->attributes.erase(it);
  } else if (it != n->attributes.end()) {
    it->second = value;
  } else {
    n->attributes.emplace_back(name, value);
  }
  a.held = a.held + kept() - before;
  if (name == N::kAXValue) notify(e, "AXValueChanged");
}

void World::later(double seconds, Change change) {
  if (later_ && seconds > 0) {
    later_(seconds, std::move(change));
  } else {
    this->change(change, "reaction");
  }
}

ax::Point World::originOf(const App& app, const Node& n) const {
  ax::Point origin;
  if (n.window >= 0) origin = app.windows[size_t(n.window)].frame.origin;
  // Roots (the application element, windows, trees outside windows) have parent 0 and scroll
  // nothing, so the walk may stop there.
  for (const Node* at = &n; at->parent != 0;) {
    at = &app.nodes[at->parent];
    if (scrolls(*at)) {
      origin.x -= at->rare().scroll.x;
      origin.y -= at->rare().scroll.y;
    }
  }
  return origin;
}

ax::Array World::rowsOf(const App& app, const Node& table, bool visibleOnly) const {
  std::optional<ax::Rect> area;
  if (visibleOnly) {
    for (const Node* at = &table; !area && at->parent != 0;) {
      at = &app.nodes[at->parent];
      if (scrolls(*at)) area = frameOf(app, *at);
    }
    if (!area) area = frameOf(app, table);
    if (!area) return {};
  }
  ax::Array rows;
  // Siblings count their frames from one origin: found once, not once per row of a long table.
  std::optional<ax::Point> origin;
  for (uint64_t c : table.children) {
    const Node& row = app.nodes[c];
    if (row.role != "AXRow") continue;
    if (visibleOnly) {
      if (!row.frame) continue;
      if (!origin) origin = originOf(app, row);
      const ax::Rect at{{row.frame->origin.x + origin->x, row.frame->origin.y + origin->y}, row.frame->size};
      if (!overlap(at, *area)) continue;
    }
    rows.emplace_back(ax::Element{app.pid, c});
  }
  return rows;
}

ax::Size World::extent(const App& app, const Node& area) {
  ax::Size reach;
  std::vector<uint64_t> pending(area.children.begin(), area.children.end());
  while (!pending.empty()) {
    const Node& d = app.nodes[pending.back()];
    pending.pop_back();
    if (!d.alive) continue;
    if (d.frame) {
      reach.width = std::max(reach.width, d.frame->origin.x + d.frame->size.width - area.frame->origin.x);
      reach.height = std::max(reach.height, d.frame->origin.y + d.frame->size.height - area.frame->origin.y);
    }
    pending.insert(pending.end(), d.children.begin(), d.children.end());
  }
  return reach;
}

std::optional<World::BarOf> World::barOf(const App& app, uint64_t bar) {
  if (app.nodes[bar].role != std::string_view("AXScrollBar")) return std::nullopt;
  const ax::Element wanted{app.pid, bar};
  const uint32_t vertical = names.intern("AXVerticalScrollBar");
  const uint32_t horizontal = names.intern("AXHorizontalScrollBar");
  for (uint64_t id = 0; id < app.nodes.size(); ++id) {
    const Node& area = app.nodes[id];
    if (!area.alive || !scrolls(area)) continue;
    for (const auto& [name, value] : area.attributes) {
      if ((name == vertical || name == horizontal) && value.get<ax::Element>() &&
          *value.get<ax::Element>() == wanted) {
        return BarOf{id, name == vertical};
      }
    }
  }
  return std::nullopt;
}

std::pair<double, double> World::barRange(const Node& bar) const {
  auto bound = [&](std::string_view attribute, double fallback) {
    for (const auto& [name, value] : bar.attributes) {
      if (names.text(name) != attribute) continue;
      if (const double* d = value.get<double>()) return *d;
      if (const int64_t* i = value.get<int64_t>()) return double(*i);
    }
    return fallback;
  };
  return {bound("AXMinValue", 0), bound("AXMaxValue", 1)};
}

double World::scrollRange(const App& app, const Node& area, bool vertical) {
  const ax::Size reach = extent(app, area);
  return vertical ? std::max(0.0, reach.height - area.frame->size.height)
                  : std::max(0.0, reach.width - area.frame->size.width);
}

void World::scrollToVisible(App& app, const Node& n) {
  for (uint64_t at = n.parent; at != 0; at = app.nodes[at].parent) {
    Node& area = app.nodes[at];
    if (!scrolls(area)) continue;
    const std::optional<ax::Rect> own = frameOf(app, n);
    const std::optional<ax::Rect> box = frameOf(app, area);
    if (!own || !box) return;
    // The least shift that puts the element's near edge in, its far edge too where it fits.
    auto shift = [](double low, double high, double boxLow, double boxHigh) {
      if (low < boxLow) return low - boxLow;
      if (high > boxHigh) return std::min(high - boxHigh, low - boxLow);
      return 0.0;
    };
    const double dx = shift(own->origin.x, own->origin.x + own->size.width, box->origin.x,
                            box->origin.x + box->size.width);
    const double dy = shift(own->origin.y, own->origin.y + own->size.height, box->origin.y,
                            box->origin.y + box->size.height);
    ax::Point& scroll = area.ownRare().scroll;
    scroll.x = std::clamp(scroll.x + dx, 0.0, scrollRange(app, area, false));
    scroll.y = std::clamp(scroll.y + dy, 0.0, scrollRange(app, area, true));
  }
}

bool World::scrollByPage(App& app, Node& area, std::string_view action) {
  // The four page actions, each as the axis it moves and the way it moves on it.
  struct Page {
    std::string_view action;
    bool vertical;
    double sign;
  };
  static constexpr Page PAGES[] = {{"AXScrollUpByPage", true, -1},
                                   {"AXScrollDownByPage", true, 1},
                                   {"AXScrollLeftByPage", false, -1},
                                   {"AXScrollRightByPage", false, 1}};
  for (const Page& page : PAGES) {
    if (page.action != action) continue;
    double& offset = page.vertical ? area.ownRare().scroll.y : area.ownRare().scroll.x;
    const double size = page.vertical ? area.frame->size.height : area.frame->size.width;
    offset = std::clamp(offset + page.sign * size, 0.0, scrollRange(app, area, page.vertical));
    return true;
  }
  return false;
}

std::optional<ax::Rect> World::frameOf(const App& app, const Node& n) const {
  if (!n.frame) return std::nullopt;
  ax::Point origin = originOf(app, n);
  return ax::Rect{{n.frame->origin.x + origin.x, n.frame->origin.y + origin.y}, n.frame->size};
}

std::optional<ax::Element> World::deepest(App& app, const Node& n, ax::Point origin, double x, double y) {
  // A scroll area's children lie where its offset puts them; its own frame clips them, as every
  // frame clips what lies inside it.
  if (scrolls(n)) origin = ax::Point{origin.x - n.rare().scroll.x, origin.y - n.rare().scroll.y};
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
    const Node& c = app.nodes[*it];
    if (c.frame) {
      ax::Rect at{{c.frame->origin.x + origin.x, c.frame->origin.y + origin.y}, c.frame->size};
      if (!contains(at, x, y)) continue;
      auto inner = deepest(app, c, origin, x, y);
      return inner ? inner : ax::Element{app.pid, *it};
    }
    // An element without a frame takes no room of its own, but its children may.
    if (auto inner = deepest(app, c, origin, x, y)) return inner;
  }
  return std::nullopt;
}

std::optional<ax::Element> World::hit(pid_t pid, double x, double y) {
  for (const Placed& p : stack()) {
    if ((pid != 0 && p.app->pid != pid) || !onScreen(*p.app, *p.window)) continue;
    if (auto found = hitIn(*p.app, *p.window, x, y)) return found;
  }
  return std::nullopt;
}

std::optional<ax::Element> World::hitIn(App& app, Window& window, double x, double y) {
  if (!contains(window.frame, x, y)) return std::nullopt;
  auto inner = deepest(app, app.nodes[window.root], window.frame.origin, x, y);
  return inner ? inner : ax::Element{app.pid, window.root};
}

std::optional<pid_t> World::ownerAt(double x, double y) {
  for (const Placed& p : stack()) {
    if (onScreen(*p.app, *p.window) && contains(p.window->frame, x, y)) return p.app->pid;
  }
  return std::nullopt;
}

double World::messagingTimeout(const ax::Element& e) const {
  if (auto it = handleTimeouts_.find(e.handle); e.handle != 0 && it != handleTimeouts_.end()) return it->second;
  for (const ax::Element& k : {e, ax::Element{e.pid, 0}, ax::Element{0, 0}}) {
    if (auto it = timeouts_.find(k); it != timeouts_.end()) return it->second;
  }
  return kDefaultMessagingTimeout;
}

void World::setMessagingTimeout(const ax::Element& e, double seconds) {
  // A made handle keeps its own, for the elements found through it too; the element's follows the
  // latest setting on any handle of it.
  if (e.handle != 0 && e.node == 0) {
    if (seconds == 0) {
      handleTimeouts_.erase(e.handle);
    } else {
      handleTimeouts_[e.handle] = seconds;
    }
  }
  if (seconds == 0) {
    timeouts_.erase(e);
  } else {
    timeouts_[e] = seconds;
  }
}

const World::Counts* World::countsOf(const ax::Element& e) const {
  static const Counts kNone;
  const App* a = const_cast<World*>(this)->app(e.pid);
  if (!a || e.node >= a->nodes.size()) return nullptr;
  const Counts* counts = a->nodes[e.node].counts();
  return counts ? counts : &kNone;
}

void World::count(const ax::Element& e, Call kind, std::span<const uint32_t> names) {
  count(app(e.pid), e, kind, names);
}

World::Counts& World::countsFor(App* app, const ax::Element& e) {
  if (app && e.node < app->nodes.size()) return app->nodes[e.node].ownCounts();
  return strayCounts_[e];
}

namespace {

// Counts one more call under `key`. A caller asks the same names in the same order call after
// call, so each search starts after the entry the one before found (`next`): a repeated call
// finds every entry at its first look.
void bump(World::Counts& counts, uint32_t key, size_t& next) {
  const size_t size = counts.size();
  for (size_t i = 0; i < size; ++i) {
    const size_t at = next + i < size ? next + i : next + i - size;
    if (counts[at].key == key) {
      ++counts[at].n;
      next = at + 1;
      return;
    }
  }
  counts.push_back(World::Count{key, 1});
  next = counts.size();
}

}  // namespace

void World::count(App* app, const ax::Element& e, Call kind, std::span<const uint32_t> names) {
  Counts& counts = countsFor(app, e);
  size_t next = 0;
  bump(counts, N::kNone << 5 | uint32_t(kind), next);
  for (uint32_t name : names) bump(counts, name << 5 | uint32_t(kind), next);
}

void World::countList(App* app, const ax::Element& e, Call kind, uint32_t list) {
  Counts& counts = countsFor(app, e);
  size_t next = 0;
  bump(counts, N::kNone << 5 | uint32_t(kind), next);
  bump(counts, list << 5 | kListed | uint32_t(kind), next);
}

int World::tally(const Counts& counts, Call kind, uint32_t name) const {
  int total = 0;
  for (const Count& c : counts) {
    if ((c.key & (kListed - 1)) != uint32_t(kind)) continue;
    if (c.key & kListed) {
      const std::vector<uint32_t>& list = names.list(c.key >> 5);
      total += c.n * int(std::count(list.begin(), list.end(), name));
    } else if (c.key >> 5 == name) {
      total += c.n;
    }
  }
  return total;
}

int World::calls(const ax::Element& e, Call kind, std::string_view name) const {
  auto id = names.find(name);
  const Counts* counts = countsOf(e);
  if (!counts) {
    auto it = strayCounts_.find(e);
    counts = it == strayCounts_.end() ? nullptr : &it->second;
  }
  if (!id || !counts) return 0;
  return tally(*counts, kind, *id);
}

int World::calls(Call kind) const {
  int total = 0;
  for (const App& a : apps) {
    for (const Node& n : a.nodes) total += n.counts() ? tally(*n.counts(), kind, N::kNone) : 0;
  }
  for (const auto& [e, counts] : strayCounts_) total += tally(counts, kind, N::kNone);
  return total;
}

void World::remove(App& app, uint64_t id) {
  Node& n = app.nodes[id];
  std::vector<uint64_t> gone, pending{id};
  while (!pending.empty()) {
    gone.push_back(pending.back());
    Node& d = app.nodes[pending.back()];
    pending.pop_back();
    d.alive = false;
    pending.insert(pending.end(), d.children.begin(), d.children.end());
  }
  Window* w = windowOf(app, n);
  if (w && w->root == id) {
    w->alive = false;
  } else if (id != app.menuBar) {
    std::erase(app.nodes[n.parent].children, id);
  }
  // Only a change that names the element by its scene id brings it back, with what lies inside it.
  if (!idOf({app.pid, id})) {
    for (uint64_t g : gone) release(app, app.nodes[g]);
  }
}

namespace {

template <class T>
void drop(T& held) {
  T().swap(held);
}

}  // namespace

void World::release(App& app, Node& n) {
  app.held -= heldBy(n);
  drop(n.attributes);
  drop(n.children);
  n.role.reset();
  n.dropRare();
}

size_t World::footprint(const ax::Value& v) {
  if (const auto* text = v.get<std::string>()) return text->size();
  if (const auto* styled = v.get<ax::AttributedText>()) return styled->text.size();
  if (const auto* url = v.get<ax::Url>()) return url->text.size();
  size_t bytes = 0;
  if (const auto* members = v.get<ax::Array>()) {
    for (const ax::Value& m : *members) bytes += sizeof(ax::Value) + footprint(m);
  }
  return bytes;
}

size_t World::heldBy(const Node& n) {
  size_t bytes = (n.rare().title ? n.rare().title->size() : 0) + (n.role ? n.role->size() : 0);
  for (const auto& entry : n.attributes) bytes += kEntryCost + footprint(entry.second);
  return bytes;
}

size_t World::heldUnder(const ax::Element& e, uint32_t name) {
  Node* n = node(e);
  if (!n) return 0;
  size_t bytes = 0;
  if (auto it = findName(n->attributes, name); it != n->attributes.end())
    bytes = kEntryCost + footprint(it->second);
  const Window* w = windowOf(*app(e.pid), *n);
  if (name == N::kAXTitle && w && w->root == e.node) return bytes + (w->title ? w->title->size() : 0);
  if (name == N::kAXTitle && n->rare().title) bytes += n->rare().title->size();
  if (name == N::kAXRole && n->role) bytes += n->role->size();
  return bytes;
}

size_t World::heldWithin(const ax::Element& e) {
  if (!node(e)) return 0;
  const App& a = *app(e.pid);
  size_t bytes = 0;
  std::vector<uint64_t> pending{e.node};
  while (!pending.empty()) {
    const Node& d = a.nodes[pending.back()];
    pending.pop_back();
    if (!d.alive) continue;
    bytes += kElementCost + heldBy(d);
    pending.insert(pending.end(), d.children.begin(), d.children.end());
  }
  return bytes;
}

std::optional<ax::Element> World::duplicate(const ax::Element& e) {
  Node* n = node(e);
  if (!n || e.node == 0) return std::nullopt;
  App& a = *app(e.pid);
  Window* w = windowOf(a, *n);
  if ((w && w->root == e.node) || e.node == a.menuBar) return std::nullopt;
  const double shift = n->frame ? n->frame->size.height : 0;
  // Below the last sibling, whatever the copied one's place.
  double bottom = n->frame ? n->frame->origin.y : 0;
  for (uint64_t sibling : a.nodes[n->parent].children) {
    const Node& s = a.nodes[sibling];
    if (s.alive && s.frame && n->frame) bottom = std::max(bottom, s.frame->origin.y);
  }
  const double dy = n->frame ? bottom + shift - n->frame->origin.y : 0;
  const uint64_t parent = n->parent;
  const auto copies = copyTree(a, e.node, parent, n->window);
  for (const auto& [from, to] : copies) {
    if (a.nodes[to].frame) a.nodes[to].frame->origin.y += dy;
  }
  a.nodes[parent].children.push_back(copies.front().second);
  return ax::Element{e.pid, copies.front().second};
}

std::vector<std::pair<uint64_t, uint64_t>> World::copyTree(App& app, uint64_t from, uint64_t parent,
                                                           int window) {
  std::vector<std::pair<uint64_t, uint64_t>> copies;
  std::vector<std::pair<uint64_t, uint64_t>> pending{{from, parent}};
  while (!pending.empty()) {
    const auto [at, under] = pending.back();
    pending.pop_back();
    const uint64_t id = app.nodes.size();
    Node copy = app.nodes[at];
    copy.alive = true;
    copy.window = window;
    copy.parent = uint32_t(under);
    copy.dropCounts();
    copy.children.clear();
    const std::vector<uint64_t> children = app.nodes[at].children;
    app.nodes.push_back(std::move(copy));
    app.held += kElementCost + heldBy(app.nodes.back());
    if (!copies.empty()) app.nodes[under].children.push_back(id);
    copies.emplace_back(at, id);
    // Reversed, so that the copies keep the children's order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, id);
  }
  return copies;
}

void World::open(App& app, uint64_t root) {
  const Window* declared = windowOf(app, app.nodes[root]);
  if (!declared || declared->root != root) return;
  Window w = *declared;
  const int index = int(app.windows.size());
  const auto copies = copyTree(app, root, 0, index);
  // What the copy's elements name inside the window names the copy's own: its close button closes
  // it, not the window it was made from. Parts declared later of their own are not copied.
  std::unordered_map<uint64_t, uint64_t> copyOf(copies.begin(), copies.end());
  auto place = [&](ax::Element& e) {
    if (e.pid != app.pid) return;
    if (auto it = copyOf.find(e.node); it != copyOf.end()) e.node = it->second;
  };
  auto placeValue = [&](auto& self, ax::Value& v) -> void {
    if (ax::Element* e = v.get<ax::Element>()) place(*e);
    if (ax::Array* list = v.get<ax::Array>()) {
      for (ax::Value& m : *list) self(self, m);
    }
  };
  for (const auto& [from, to] : copies) {
    Node& n = app.nodes[to];
    for (auto& [name, value] : n.attributes) placeValue(placeValue, value);
    if (!n.hasRare()) continue;
    for (Node::Reaction& r : n.ownRare().reactions) {
      for (SceneReactionChange& c : r.changes) {
        // A window opened from the copy is made from what it was declared as, like this one.
        if (c.kind == Change::Kind::kOpen) continue;
        place(c.element);
        placeValue(placeValue, c.value);
      }
    }
  }
  for (ScenePaint& p : w.paint) {
    if (p.on) place(*p.on);
  }
  // As a document window, it takes a title no other window of its application has: the declared
  // one, else that followed by the least number from 2 that makes it so.
  auto taken = [&](const std::string& title) {
    return std::any_of(app.windows.begin(), app.windows.end(),
                       [&](const Window& other) { return other.alive && other.title == title; });
  };
  if (w.title) {
    const std::string declaredTitle = *w.title;
    for (int k = 2; taken(*w.title); ++k) w.title = declaredTitle + " " + std::to_string(k);
  }
  // Numbers are never handed out twice; once they run out, a window has none.
  w.number.reset();
  if (nextWindowNumber <= std::numeric_limits<uint32_t>::max()) w.number = uint32_t(nextWindowNumber++);
  w.root = copies.front().second;
  w.alive = true;
  for (Window& other : app.windows) other.focused = false;
  w.focused = true;
  app.held += w.title ? w.title->size() : 0;
  app.windows.push_back(std::move(w));
  // In front of its application's other windows; the application keeps its place among the others.
  auto first = std::find_if(order_.begin(), order_.end(), [&](const auto& o) { return o.first == app.pid; });
  order_.insert(first, {app.pid, size_t(index)});
  notify({app.pid, copies.front().second}, "AXWindowCreated");
  notify({app.pid, copies.front().second}, "AXFocusedWindowChanged");
}

void World::add(App& app, uint64_t id) {
  Node& n = app.nodes[id];
  if (n.alive) return;
  Window* w = windowOf(app, n);
  const bool root = w && w->root == id;
  if (!root && !app.nodes[n.parent].alive) return;  // its parent has gone meanwhile
  // The element and what it holds come alive; parts declared for later of their own stay away.
  std::vector<uint64_t> pending{id};
  while (!pending.empty()) {
    Node& d = app.nodes[pending.back()];
    pending.pop_back();
    d.alive = true;
    pending.insert(pending.end(), d.children.begin(), d.children.end());
  }
  if (root) {
    // A window that opens comes to the front and takes the application's focus, as a dialog does.
    w->alive = true;
    const size_t index = size_t(w - app.windows.data());
    for (Window& other : app.windows) other.focused = &other == w;
    notify({app.pid, id}, "AXWindowCreated");
    notify({app.pid, id}, "AXFocusedWindowChanged");
    auto it = std::find(order_.begin(), order_.end(), std::pair<pid_t, size_t>(app.pid, index));
    if (it != order_.end()) std::rotate(order_.begin(), it, it + 1);
  } else {
    auto& siblings = app.nodes[n.parent].children;
    // Node numbers follow the scene's order, so this keeps the declared order of the children.
    siblings.insert(std::upper_bound(siblings.begin(), siblings.end(), id), id);
  }
}

void World::observe(const Observation& what) {
  react(what);
  if (observer_) observer_->observe(what);
}

void World::observeReads(const ax::Element& e, std::span<const std::string_view> names) {
  // A read sets off no reaction, and nothing comes to wait for one later, so a read nobody waits
  // for is told to nobody: a batched read costs no call per name.
  if (!observer_ || !observer_->waitsFor(Trigger::Kind::kRead)) return;
  for (std::string_view name : names) observe({.kind = Trigger::Kind::kRead, .element = e, .name = name});
}

void World::react(const Observation& what) {
  // A menu item chosen, by a click or by a call, tells its observers before anything it sets off.
  if (what.accepted && what.kind == Trigger::Kind::kPerform && what.name == "AXPress") {
    if (const Node* n = node(what.element); n && n->role == "AXMenuItem") notify(what.element, "AXMenuItemSelected");
  }
  if (what.accepted && (what.kind == Trigger::Kind::kPerform || what.kind == Trigger::Kind::kSet)) {
    if (Node* n = node(what.element); n && !n->rare().reactions.empty()) {
      const uint32_t name = names.intern(what.name);
      // Copied: a reaction may remove the element that holds it.
      const std::vector<Node::Reaction> reactions = n->rare().reactions;
      for (const Node::Reaction& r : reactions) {
        if (r.kind != what.kind || r.name != name) continue;
        for (const SceneReactionChange& c : r.changes) change(c.change(names), "reaction");
      }
    }
  }
}

void World::activate(App& app) {
  const bool news = !app.active;
  for (App& a : apps) a.active = &a == &app;
  app.hidden = false;
  std::stable_partition(order_.begin(), order_.end(), [&](const auto& w) { return w.first == app.pid; });
  if (news && appNotice_) appNotice_(AppNotice::Kind::kActivated, running(app));
}

void World::notify(const ax::Element& element, std::string_view notification) {
  if (notification == "AXFocusedUIElementChanged") {
    auto it = focusNotices.find(element.pid);
    if (it != focusNotices.end() && !it->second) return;
  }
  if (axNotice_) axNotice_(element, notification);
}

void World::raise(App& app, const Window& window) {
  const size_t index = size_t(&window - app.windows.data());
  auto first = std::find_if(order_.begin(), order_.end(), [&](const auto& w) { return w.first == app.pid; });
  auto at = std::find(order_.begin(), order_.end(), std::pair<pid_t, size_t>(app.pid, index));
  if (first == order_.end() || at == order_.end()) return;
  std::rotate(first, at, at + 1);
}

void World::performed(const ax::Element& e, uint32_t action) {
  ++changes_;
  Node* n = node(e);
  if (!n || e.node == 0) return;
  App& a = *app(e.pid);
  if (names.text(action) == "AXScrollToVisible") {
    scrollToVisible(a, *n);
    return;
  }
  if (scrolls(*n) && scrollByPage(a, *n, names.text(action))) return;
  if (names.text(action) != "AXRaise") return;
  if (Window* w = windowOf(a, *n); w && w->root == e.node) raise(a, *w);
}

void World::wake(App& app) {
  for (auto& s : app.waiters) s->signal();
}

void World::apply(const Change& c) {
  ++changes_;
  using K = Change::Kind;
  App* a = app(c.kind == K::kSet || c.kind == K::kRemove || c.kind == K::kAdd || c.kind == K::kOpen ||
                       c.kind == K::kRenumber
                   ? c.element.pid
                   : c.pid);
  switch (c.kind) {
    case K::kSet:
      store(c.element, names.intern(c.attribute), c.value);
      break;
    case K::kRemove:
      if (c.element.node != 0 && node(c.element)) remove(*a, c.element.node);
      break;
    case K::kAdd:
      if (a && !a->terminated && c.element.node < a->nodes.size()) add(*a, c.element.node);
      break;
    case K::kOpen:
      if (a && !a->terminated && c.element.node < a->nodes.size()) open(*a, c.element.node);
      break;
    case K::kQuit:
      if (a && !a->terminated) {
        a->terminated = true;
        a->active = false;
        for (Node& n : a->nodes) n.alive = false;
        for (Window& w : a->windows) w.alive = false;
        wake(*a);
        if (appNotice_) appNotice_(AppNotice::Kind::kTerminated, running(*a));
      }
      break;
    case K::kActivate:
      if (a && !a->terminated) activate(*a);
      break;
    case K::kHide:
    case K::kUnhide:
      if (a && !a->terminated) {
        a->hidden = c.kind == K::kHide;
        // A hidden application gives up the front, and nothing takes it by itself.
        if (a->hidden) a->active = false;
      }
      break;
    case K::kHang:
      if (a) a->hung = true;
      break;
    case K::kUnhang:
      if (a) {
        a->hung = false;
        wake(*a);
      }
      break;
    case K::kLock:
    case K::kUnlock:
      if (session) session->locked = c.kind == K::kLock;
      break;
    case K::kGrant:
    case K::kRevoke:
      (c.permission == Permission::kAccessibility ? trusted : screenCapture) = c.kind == K::kGrant;
      break;
    case K::kDesktop:
      desktop = c.desktop;
      break;
    case K::kHostLine:
    case K::kHostEnd:
      break;  // the host's, not the world's: the timeline hands them on
    case K::kMove:
    case K::kClick:
    case K::kDrag:
    case K::kKey:
    case K::kScroll:
    case K::kDisableTaps:
      if (input_) input_->user(c);
      break;
    case K::kLoad:
      changeLoad(c.load);
      break;
    case K::kPressure:
      memoryPressure = c.pressure;
      break;
    case K::kStopSharing:
      if (streams_) streams_->stopSharing(c.number, c.error);
      break;
    case K::kLaunch:
      for (const SceneInstalled& i : installed) {
        if (i.bundleId != c.bundle) continue;
        // The user's open: the process has finished launching at once and stays behind the
        // others until something activates it.
        App& started = *app(launch(i));
        started.finishedLaunching = true;
        break;
      }
      break;
    case K::kRenumber:
      if (Node* n = a ? node(c.element) : nullptr) {
        Window* w = windowOf(*a, *n);
        if (w && w->root == c.element.node) w->number = c.number;
        // A window opened later never takes a number the window server has handed out.
        nextWindowNumber = std::max<uint64_t>(nextWindowNumber, uint64_t(c.number) + 1);
      }
      break;
    case K::kPasteboard:
      pasteboard.replace(now(), "world", c.items);
      break;
    case K::kChoose:
      later(kMenuBlink, Change::chosen(c.element));
      break;
    case K::kChosen:
      react({.kind = Trigger::Kind::kPerform, .element = c.element, .name = "AXPress", .accepted = true});
      break;
  }
}

void World::changeLoad(const SceneLoadChange& c) {
  const double t = now();
  if (c.exit) {
    processes.erase(c.pid);
    return;
  }
  auto [it, fresh] = processes.try_emplace(c.pid);
  SceneProcess& p = it->second;
  if (fresh) {
    p.pid = c.pid;
    p.since = t;
  }
  // The counters so far become the new starting point, so that they never jump unless told to.
  const double elapsed = t - p.since;
  p.cpuTime += p.cpu / 100 * elapsed;
  p.pageins += uint64_t(p.pageinRate * elapsed);
  p.since = t;
  if (c.parent) p.parent = *c.parent;
  if (c.cpuTime) p.cpuTime = *c.cpuTime;
  if (c.cpu) p.cpu = *c.cpu;
  if (c.pageins) p.pageins = *c.pageins;
  if (c.pageinRate) p.pageinRate = *c.pageinRate;
}

std::optional<World::Usage> World::usage(pid_t pid) {
  auto it = processes.find(pid);
  if (it == processes.end()) return std::nullopt;
  const SceneProcess& p = it->second;
  const double elapsed = now() - p.since;
  return Usage{p.cpuTime + p.cpu / 100 * elapsed, p.pageins + uint64_t(p.pageinRate * elapsed)};
}

pid_t World::launch(const SceneInstalled& installed) {
  SceneApplication declared;
  declared.pid = nextPid++;
  declared.bundleId = installed.bundleId;
  declared.name = installed.name;
  declared.version = installed.version;
  declared.bundlePath = installed.path;
  declared.finishedLaunching = false;
  declared.signing = installed.signing;
  declared.refusesActivation = installed.refusesActivation;
  declared.nodes.emplace_back();  // the application element
  if (installed.launch.window) {
    declared.windows.push_back(*installed.launch.window);
    declared.windows.back().root = declared.nodes.size();
    declared.nodes.emplace_back().window = 0;
  }
  addApp(declared);
  // A new application's windows open behind the others until it is activated.
  App& a = apps.back();
  for (size_t i = 0; i < a.windows.size(); ++i) order_.emplace_back(a.pid, i);
  ++changes_;
  return declared.pid;
}

namespace {

// A value as the journal shows it: JSON's own kinds where they fit, typed objects otherwise.
Json describe(const ax::Value& v, World& world);

Json describe(const ax::Element& e, World& world) {
  if (const std::string* id = world.idOf(e)) return *id;
  return Json{{"pid", e.pid}, {"node", e.node}};
}

Json describe(const ax::Value& v, World& world) {
  return std::visit(
      [&](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, ax::AttributedText>) {
          return Json{{"attributed", x.text}};
        } else if constexpr (std::is_same_v<T, ax::Element>) {
          return Json{{"element", describe(x, world)}};
        } else if constexpr (std::is_same_v<T, ax::Array>) {
          Json list = Json::array();
          for (const ax::Value& m : x) list.push_back(describe(m, world));
          return Json{{"array", list}};
        } else if constexpr (std::is_same_v<T, ax::Point>) {
          return Json{{"point", {x.x, x.y}}};
        } else if constexpr (std::is_same_v<T, ax::Size>) {
          return Json{{"size", {x.width, x.height}}};
        } else if constexpr (std::is_same_v<T, ax::Rect>) {
          return Json{{"rect", {x.origin.x, x.origin.y, x.size.width, x.size.height}}};
        } else if constexpr (std::is_same_v<T, ax::Range>) {
          return Json{{"range", {x.location, x.length}}};
        } else if constexpr (std::is_same_v<T, ax::Url>) {
          return Json{{"url", x.text}};
        } else if constexpr (std::is_same_v<T, ax::ErrorMarker>) {
          return Json{{"error", int(x.code)}};
        } else {
          return x;  // text, boolean, integer, double
        }
      },
      v.variant());
}

const char* permissionName(Permission p) {
  return p == Permission::kAccessibility ? "accessibility" : "screenCapture";
}

// The scripted user's change as the timeline writes it, defaults left out.
Json describe(const Change& c) {
  using K = Change::Kind;
  const UserInput& u = c.user;
  auto point = [](ax::Point p) { return Json::array({p.x, p.y}); };
  constexpr const char* kButtons[] = {"left", "right", "other"};
  Json out = Json::object();
  if (c.kind == K::kClick || c.kind == K::kScroll) out["at"] = point(u.at);
  if ((c.kind == K::kClick || c.kind == K::kDrag) && u.button != 0) out["button"] = kButtons[u.button % 3];
  if (u.only != UserInput::Only::kBoth) out["only"] = u.only == UserInput::Only::kDown ? "down" : "up";
  switch (c.kind) {
    case K::kMove:
      return {{"move", point(u.at)}};
    case K::kClick:
      if (u.count != 1) out["count"] = u.count;
      return {{"click", out}};
    case K::kDrag:
      out["from"] = point(u.at);
      out["to"] = point(u.to);
      out["steps"] = u.count;
      return {{"drag", out}};
    case K::kKey: {
      out["code"] = u.code;
      if (!u.text.empty()) out["text"] = u.text;
      Json modifiers = Json::array();
      const std::pair<uint64_t, const char*> kNames[] = {
          {input::kCommand, "command"}, {input::kShift, "shift"}, {input::kOption, "option"}, {input::kControl, "control"}};
      for (const auto& [flag, name] : kNames) {
        if (u.modifiers & flag) modifiers.push_back(name);
      }
      if (!modifiers.empty()) out["modifiers"] = modifiers;
      if (u.autoRepeat) out["autoRepeat"] = true;
      return {{"key", out}};
    }
    case K::kScroll:
      if (u.vertical) out["vertical"] = u.vertical;
      if (u.horizontal) out["horizontal"] = u.horizontal;
      return {{"scroll", out}};
    default:
      return {{"disableTaps", c.notice == input::kTapDisabledByTimeout ? "timeout" : "userInput"}};
  }
}

}  // namespace

const std::string* World::idOf(const ax::Element& e) {
  // Built on first use: only the journal asks, and scenes hold many thousands of ids.
  if (idsByElement_.size() != ids.size()) {
    idsByElement_.clear();
    for (const auto& [id, element] : ids) idsByElement_.emplace(element, &id);
  }
  auto it = idsByElement_.find(e);
  return it == idsByElement_.end() ? nullptr : it->second;
}

void World::record(Json entry) {
  if (!journalling) return;
  entry["t"] = clock_ ? clock_() : 0.0;
  journal_.push_back({std::move(entry)});
}

void World::recordEvent(uint64_t id) {
  if (!journalling) return;
  journal_.push_back({Json(), clock_ ? clock_() : 0.0, id});
}

Json World::journal(size_t from) {
  Json out = Json::array();
  for (size_t k = from; k < journal_.size(); ++k) {
    const Recorded& r = journal_[k];
    if (!r.event) {
      out.push_back(r.entry);
      continue;
    }
    Json entry = input_->describeEvent(*r.event);
    entry["t"] = r.t;
    out.push_back(std::move(entry));
  }
  return out;
}

void World::change(const Change& c, std::string_view by) {
  using K = Change::Kind;
  Json entry = {{"by", by}};
  switch (c.kind) {
    case K::kSet:
      entry["set"] = {{"element", describe(c.element, *this)},
                      {"attribute", c.attribute},
                      {"value", describe(c.value, *this)}};
      break;
    case K::kRemove:
      entry["remove"] = describe(c.element, *this);
      break;
    case K::kQuit:
      entry["quit"] = c.pid;
      break;
    case K::kActivate:
      entry["activate"] = c.pid;
      if (c.number != 0) entry["options"] = c.number;
      break;
    case K::kHide:
      entry["hide"] = c.pid;
      break;
    case K::kUnhide:
      entry["unhide"] = c.pid;
      break;
    case K::kHang:
      entry["hang"] = c.pid;
      break;
    case K::kUnhang:
      entry["unhang"] = c.pid;
      break;
    case K::kLock:
    case K::kUnlock:
      entry["session"] = c.kind == K::kLock ? "lock" : "unlock";
      break;
    case K::kGrant:
      entry["grant"] = permissionName(c.permission);
      break;
    case K::kRevoke:
      entry["revoke"] = permissionName(c.permission);
      break;
    case K::kDesktop:
      entry["desktop"] = c.desktop;
      break;
    case K::kHostLine:
      entry["hostLine"] = c.line;
      break;
    case K::kAdd:
      entry["add"] = describe(c.element, *this);
      break;
    case K::kOpen:
      entry["open"] = describe(c.element, *this);
      break;
    case K::kHostEnd:
      entry["hostEnd"] = true;
      break;
    case K::kMove:
    case K::kClick:
    case K::kDrag:
    case K::kKey:
    case K::kScroll:
    case K::kDisableTaps:
      entry.update(describe(c));
      break;
    case K::kLoad: {
      Json load = {{"pid", c.load.pid}};
      if (c.load.exit) load["exit"] = true;
      if (c.load.parent) load["parent"] = *c.load.parent;
      if (c.load.cpuTime) load["cpuTime"] = *c.load.cpuTime;
      if (c.load.cpu) load["cpu"] = *c.load.cpu;
      if (c.load.pageins) load["pageins"] = *c.load.pageins;
      if (c.load.pageinRate) load["pageinRate"] = *c.load.pageinRate;
      entry["load"] = std::move(load);
      break;
    }
    case K::kPressure:
      entry["memoryPressure"] = c.pressure ? Json(*c.pressure) : Json(nullptr);
      break;
    case K::kStopSharing:
      entry["stopSharing"] = {{"window", c.number}, {"code", c.error.code}, {"domain", c.error.domain}};
      break;
    case K::kLaunch:
      entry["launch"] = c.bundle;
      break;
    case K::kRenumber:
      entry["renumber"] = {{"window", describe(c.element, *this)}, {"number", c.number}};
      break;
    case K::kChoose:
      entry["choose"] = describe(c.element, *this);
      break;
    case K::kChosen:
      entry["chosen"] = describe(c.element, *this);
      break;
    case K::kPasteboard:
      entry["pasteboard"] = describeItems(c.items);
      record(std::move(entry));
      pasteboard.replace(now(), by, c.items);
      return;
  }
  // First the change, then what it set off: the user's events and the applications' reactions.
  record(std::move(entry));
  apply(c);
}

std::vector<World::Placed> World::stack() {
  std::vector<Placed> out;
  for (const auto& [pid, index] : order_) {
    App* a = app(pid);
    Window& w = a->windows[index];
    if (!a->terminated && w.alive) out.push_back(Placed{a, &w});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Placed& l, const Placed& r) { return l.window->layer > r.window->layer; });
  return out;
}

bool World::onScreen(const App& app, const Window& w) const {
  return w.alive && !app.terminated && !app.hidden && !w.minimized && w.desktop == desktop;
}

std::vector<WindowInfo> World::windowList(uint32_t options, uint32_t relativeTo) {
  if (listed_ && listed_->changes == changes_ && listed_->options == options &&
      listed_->relativeTo == relativeTo) {
    return listed_->windows;
  }
  listed_ = Listed{changes_, options, relativeTo, listWindows(options, relativeTo)};
  return listed_->windows;
}

std::vector<WindowInfo> World::listWindows(uint32_t options, uint32_t relativeTo) {
  std::vector<Placed> all;
  for (const Placed& p : stack()) {
    if (p.window->number) all.push_back(p);
  }
  const bool above = options & kWindowListOnScreenAboveWindow,
             below = options & kWindowListOnScreenBelowWindow;
  const bool including = options & kWindowListIncludingWindow;
  auto reference =
      std::find_if(all.begin(), all.end(), [&](const Placed& p) { return *p.window->number == relativeTo; });
  std::vector<Placed> chosen;
  if ((above || below) && relativeTo != 0) {
    if (reference == all.end()) return {};
    for (auto it = all.begin(); it != all.end(); ++it) {
      bool keep =
          it == reference ? including : (it < reference ? above : below) && onScreen(*it->app, *it->window);
      if (keep) chosen.push_back(*it);
    }
  } else if (including && relativeTo != 0) {
    if (reference != all.end()) chosen.push_back(*reference);
  } else {
    bool onScreenOnly =
        options & (kWindowListOnScreenOnly | kWindowListOnScreenAboveWindow | kWindowListOnScreenBelowWindow);
    for (const Placed& p : all) {
      if (!onScreenOnly || onScreen(*p.app, *p.window)) chosen.push_back(p);
    }
  }
  std::vector<WindowInfo> out;
  for (const Placed& p : chosen) {
    if ((options & kWindowListExcludeDesktopElements) && p.window->layer <= kDesktopIconLayer) continue;
    const Window& w = *p.window;
    WindowInfo info;
    if (!w.unlisted.number) info.number = w.number;
    if (!w.unlisted.pid) info.ownerPid = p.app->pid;
    if (!w.unlisted.layer) info.layer = w.layer;
    if (!w.unlisted.bounds) {
      info.x = w.frame.origin.x;
      info.y = w.frame.origin.y;
      info.width = w.frame.size.width;
      info.height = w.frame.size.height;
    }
    if (!w.unlisted.alpha) info.alpha = w.alpha;
    info.ownerName = p.app->name;
    info.name = w.title;
    info.onScreen = onScreen(*p.app, w);
    out.push_back(std::move(info));
  }
  return out;
}

RunningApp World::running(const App& a) const {
  return RunningApp{a.pid,    a.bundleId, a.name,       a.bundlePath,
                    a.active, a.hidden,   a.terminated, a.finishedLaunching};
}

}  // namespace platform::sim
