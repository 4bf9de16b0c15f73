#include "platform/sim/World.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace platform::sim {

namespace {

using ax::Error;
using Answer = ax::Result<ax::Value>;

Answer ok(ax::Value v) {
  return Answer{Error::kSuccess, std::move(v)};
}

bool contains(const ax::Rect& r, double x, double y) {
  return x >= r.origin.x && x < r.origin.x + r.size.width && y >= r.origin.y &&
         y < r.origin.y + r.size.height;
}

World::Node nodeOf(const SceneElement& declared, uint64_t parent, int window) {
  World::Node n;
  n.id = declared.id;
  n.role = declared.role;
  n.title = declared.title;
  n.frame = declared.frame;
  n.attributes.insert(declared.attributes.begin(), declared.attributes.end());
  n.settable.insert(declared.settable.begin(), declared.settable.end());
  n.errors.insert(declared.errors.begin(), declared.errors.end());
  n.setErrors.insert(declared.setErrors.begin(), declared.setErrors.end());
  n.actions = declared.actions;
  n.batchError = declared.batchError;
  n.parent = parent;
  n.window = window;
  for (const auto& c : declared.children) n.children.push_back(c.node);
  return n;
}

void addTree(World::App& app, const SceneElement& declared, uint64_t parent, int window) {
  app.nodes.emplace(declared.node, nodeOf(declared, parent, window));
  for (const auto& c : declared.children) addTree(app, c, declared.node, window);
}

}  // namespace

World::World(const Scene& scene)
    : desktop(scene.desktop),
      session(scene.session),
      trusted(scene.accessibilityTrusted),
      screenCapture(scene.screenCaptureGranted),
      ids(scene.ids) {
  for (const auto& declared : scene.applications) {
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
    app.nodes.emplace(0, nodeOf(declared.element, 0, -1));
    for (size_t i = 0; i < declared.windows.size(); ++i) {
      const SceneWindow& ws = declared.windows[i];
      Window w;
      w.number = ws.number;
      w.title = ws.title;
      w.frame = ws.frame;
      w.layer = ws.layer;
      w.alpha = ws.alpha;
      w.minimized = ws.minimized;
      w.desktop = ws.desktop;
      w.main = ws.main;
      w.focused = ws.focused;
      w.root = ws.tree.node;
      w.alive = !declared.terminated;
      app.windows.push_back(w);
      addTree(app, ws.tree, 0, int(i));
    }
    if (app.terminated) {
      for (auto& [id, n] : app.nodes) n.alive = false;
    }
    apps.push_back(std::move(app));
  }
  // The active application's windows lie in front, then the others in scene order.
  for (int pass = 0; pass < 2; ++pass) {
    for (const App& app : apps) {
      if (app.active != (pass == 0)) continue;
      for (size_t i = 0; i < app.windows.size(); ++i) order_.emplace_back(app.pid, i);
    }
  }
}

World::App* World::app(pid_t pid) {
  for (App& a : apps) {
    if (a.pid == pid) return &a;
  }
  return nullptr;
}

World::Node* World::node(const ax::Element& e) {
  App* a = app(e.pid);
  if (!a || a->terminated) return nullptr;
  auto it = a->nodes.find(e.node);
  if (it == a->nodes.end() || !it->second.alive) return nullptr;
  return &it->second;
}

Answer World::read(const ax::Element& e, std::string_view name) {
  if (isSystemWide(e)) return systemWide(name);
  Node* n = node(e);
  if (!n) return Answer{Error::kInvalidUIElement};
  if (auto it = n->errors.find(name); it != n->errors.end()) return Answer{it->second};
  if (auto it = n->attributes.find(name); it != n->attributes.end()) {
    if (it->second.empty()) return Answer{Error::kNoValue};
    return ok(it->second);
  }
  if (auto d = derived(*app(e.pid), e.node, *n, name)) return *d;
  return Answer{Error::kAttributeUnsupported};
}

Answer World::systemWide(std::string_view name) {
  if (name == "AXRole") return ok("AXSystemWide");
  if (name == "AXFocusedApplication") {
    for (const App& a : apps) {
      if (a.active && !a.terminated) return ok(ax::Element{a.pid, 0});
    }
    return Answer{Error::kNoValue};
  }
  return Answer{Error::kAttributeUnsupported};
}

std::optional<Answer> World::derived(App& app, uint64_t id, Node& n, std::string_view name) {
  auto children = [&] {
    ax::Array list;
    for (uint64_t c : n.children) list.emplace_back(ax::Element{app.pid, c});
    return ok(std::move(list));
  };
  if (id == 0) {
    if (name == "AXRole") return ok("AXApplication");
    if (name == "AXTitle" && app.name) return ok(*app.name);
    if (name == "AXWindows" || name == "AXChildren") {
      // Windows on another desktop are out of the application's reach until that desktop shows.
      ax::Array list;
      for (const Placed& p : stack()) {
        if (p.app == &app && p.window->desktop == desktop)
          list.emplace_back(ax::Element{app.pid, p.window->root});
      }
      return ok(std::move(list));
    }
    if (name == "AXFocusedWindow" || name == "AXMainWindow") {
      for (const Window& w : app.windows) {
        if (w.alive && (name == "AXFocusedWindow" ? w.focused : w.main))
          return ok(ax::Element{app.pid, w.root});
      }
      return Answer{Error::kNoValue};
    }
    if (name == "AXFrontmost") return ok(app.active);
    if (name == "AXHidden") return ok(app.hidden);
    return std::nullopt;
  }
  const Window& w = app.windows[size_t(n.window)];
  if (name == "AXChildren") return children();
  if (id == w.root) {
    if (name == "AXRole") return ok("AXWindow");
    if (name == "AXTitle" && w.title) return ok(*w.title);
    if (name == "AXPosition") return ok(w.frame.origin);
    if (name == "AXSize") return ok(w.frame.size);
    if (name == "AXMinimized") return ok(w.minimized);
    if (name == "AXMain") return ok(w.main);
    if (name == "AXFocused") return ok(w.focused);
    if (name == "AXParent") return ok(ax::Element{app.pid, 0});
    return std::nullopt;
  }
  if (name == "AXRole" && n.role) return ok(*n.role);
  if (name == "AXTitle" && n.title) return ok(*n.title);
  if (name == "AXPosition" && n.frame) return ok(n.frame->origin);
  if (name == "AXSize" && n.frame) return ok(n.frame->size);
  if (name == "AXParent") return ok(ax::Element{app.pid, n.parent});
  if (name == "AXWindow" || name == "AXTopLevelUIElement") return ok(ax::Element{app.pid, w.root});
  return std::nullopt;
}

void World::store(const ax::Element& e, std::string_view name, const ax::Value& value) {
  Node* n = node(e);
  if (!n) return;
  App& a = *app(e.pid);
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
    if (name == "AXHidden" && flag) {
      a.hidden = *flag;
      mirrored = true;
    } else if (name == "AXFrontmost" && flag) {
      if (*flag) {
        activate(a);
      } else {
        a.active = false;
      }
      mirrored = true;
    }
  } else if (Window& w = a.windows[size_t(n->window)]; w.root == e.node) {
    mirrored = true;
    if (name == "AXTitle" && text) {
      w.title = *text;
    } else if (name == "AXPosition" && point) {
      w.frame.origin = *point;
    } else if (name == "AXSize" && size) {
      w.frame.size = *size;
    } else if (name == "AXMinimized" && flag) {
      w.minimized = *flag;
    } else if ((name == "AXMain" || name == "AXFocused") && flag) {
      bool Window::*field = name == "AXMain" ? &Window::main : &Window::focused;
      if (*flag) {
        for (Window& other : a.windows) other.*field = false;
      }
      w.*field = *flag;
    } else {
      mirrored = false;
    }
  } else {
    mirrored = true;
    if (name == "AXRole" && text) {
      n->role = *text;
    } else if (name == "AXTitle" && text) {
      n->title = *text;
    } else if (name == "AXPosition" && point) {
      n->frame = ax::Rect{*point, n->frame ? n->frame->size : ax::Size{}};
    } else if (name == "AXSize" && size) {
      n->frame = ax::Rect{n->frame ? n->frame->origin : ax::Point{}, *size};
    } else {
      mirrored = false;
    }
  }
  auto it = n->attributes.find(name);
  if (mirrored) {
    if (it != n->attributes.end()) n->attributes.erase(it);
  } else if (it != n->attributes.end()) {
    it->second = value;
  } else {
    n->attributes.emplace(std::string(name), value);
  }
}

std::optional<ax::Element> World::deepest(pid_t pid, uint64_t id, const Node& n, double x, double y) {
  App& a = *app(pid);
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
    const Node& c = a.nodes.at(*it);
    if (c.frame) {
      if (!contains(*c.frame, x, y)) continue;
      auto inner = deepest(pid, *it, c, x, y);
      return inner ? inner : ax::Element{pid, *it};
    }
    // An element without a frame takes no room of its own, but its children may.
    if (auto inner = deepest(pid, *it, c, x, y)) return inner;
  }
  return std::nullopt;
}

std::optional<ax::Element> World::hit(pid_t pid, double x, double y) {
  for (const Placed& p : stack()) {
    if ((pid != 0 && p.app->pid != pid) || !onScreen(*p.app, *p.window) || !contains(p.window->frame, x, y))
      continue;
    uint64_t root = p.window->root;
    auto inner = deepest(p.app->pid, root, p.app->nodes.at(root), x, y);
    return inner ? inner : ax::Element{p.app->pid, root};
  }
  return std::nullopt;
}

std::optional<pid_t> World::ownerAt(double x, double y) {
  for (const Placed& p : stack()) {
    if (onScreen(*p.app, *p.window) && contains(p.window->frame, x, y)) return p.app->pid;
  }
  return std::nullopt;
}

double World::messagingTimeout(const ax::Element& e) const {
  for (const ax::Element& k : {e, ax::Element{e.pid, 0}, ax::Element{0, 0}}) {
    if (auto it = timeouts_.find(k); it != timeouts_.end()) return it->second;
  }
  return kDefaultMessagingTimeout;
}

void World::setMessagingTimeout(const ax::Element& e, double seconds) {
  if (seconds == 0) {
    timeouts_.erase(e);
  } else {
    timeouts_[e] = seconds;
  }
}

void World::count(const ax::Element& e, Call kind, const std::vector<std::string>& names) {
  ++counts_[{e.pid, e.node, kind, std::string()}];
  for (const auto& name : names) ++counts_[{e.pid, e.node, kind, name}];
}

int World::calls(const ax::Element& e, Call kind, std::string_view name) const {
  auto it = counts_.find({e.pid, e.node, kind, std::string(name)});
  return it == counts_.end() ? 0 : it->second;
}

int World::calls(Call kind) const {
  int total = 0;
  for (const auto& [key, n] : counts_) {
    if (std::get<2>(key) == kind && std::get<3>(key).empty()) total += n;
  }
  return total;
}

void World::remove(App& app, uint64_t id) {
  Node& n = app.nodes.at(id);
  std::vector<uint64_t> pending{id};
  while (!pending.empty()) {
    Node& d = app.nodes.at(pending.back());
    pending.pop_back();
    d.alive = false;
    pending.insert(pending.end(), d.children.begin(), d.children.end());
  }
  Window& w = app.windows[size_t(n.window)];
  if (w.root == id) {
    w.alive = false;
  } else {
    std::erase(app.nodes.at(n.parent).children, id);
  }
}

void World::activate(App& app) {
  for (App& a : apps) a.active = &a == &app;
  app.hidden = false;
  std::stable_partition(order_.begin(), order_.end(), [&](const auto& w) { return w.first == app.pid; });
}

void World::wake(App& app) {
  for (auto& s : app.waiters) s->signal();
}

void World::apply(const Change& c) {
  using K = Change::Kind;
  App* a = app(c.kind == K::kSet || c.kind == K::kRemove ? c.element.pid : c.pid);
  switch (c.kind) {
    case K::kSet:
      store(c.element, c.attribute, c.value);
      break;
    case K::kRemove:
      if (c.element.node != 0 && node(c.element)) remove(*a, c.element.node);
      break;
    case K::kQuit:
      if (a && !a->terminated) {
        a->terminated = true;
        a->active = false;
        for (auto& [id, n] : a->nodes) n.alive = false;
        for (Window& w : a->windows) w.alive = false;
        wake(*a);
      }
      break;
    case K::kActivate:
      if (a && !a->terminated) activate(*a);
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
  }
}

namespace {

// A value as the journal shows it: JSON's own kinds where they fit, typed objects otherwise.
Json describe(const ax::Value& v, World& world);

Json describe(const ax::Element& e, World& world) {
  if (World::Node* n = world.node(e); n && !n->id.empty()) return n->id;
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

}  // namespace

void World::record(Json entry) {
  entry["t"] = clock_ ? clock_() : 0.0;
  journal_.push_back(std::move(entry));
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
    case K::kHostEnd:
      entry["hostEnd"] = true;
      break;
  }
  apply(c);
  record(std::move(entry));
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
    // Desktop elements (the desktop picture and icons) lie below the normal layer.
    if ((options & kWindowListExcludeDesktopElements) && p.window->layer < 0) continue;
    const Window& w = *p.window;
    WindowInfo info;
    info.number = w.number;
    info.ownerPid = p.app->pid;
    info.layer = w.layer;
    info.x = w.frame.origin.x;
    info.y = w.frame.origin.y;
    info.width = w.frame.size.width;
    info.height = w.frame.size.height;
    info.alpha = w.alpha;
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
