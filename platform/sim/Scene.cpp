#include "platform/sim/Scene.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <set>

namespace platform::sim {

namespace {

// Keeps the order of keys, which the scene gives meaning to (action names).
using Doc = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw SceneError(path.empty() ? what : path + ": " + what);
}

std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string item(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

std::string kindOf(const Doc& j) {
  switch (j.type()) {
    case Doc::value_t::null:
      return "null";
    case Doc::value_t::boolean:
      return "a boolean";
    case Doc::value_t::string:
      return "a string";
    case Doc::value_t::number_integer:
    case Doc::value_t::number_unsigned:
      return "an integer";
    case Doc::value_t::number_float:
      return "a number with a fraction";
    case Doc::value_t::object:
      return "an object";
    case Doc::value_t::array:
      return "an array";
    default:
      return "a value of another kind";
  }
}

[[noreturn]] void expected(const Doc& j, const std::string& path, const std::string& what) {
  fail(path, "expected " + what + ", not " + kindOf(j));
}

// Refuses keys outside `allowed`, naming the first one in scene order.
void onlyKeys(const Doc& object, const std::string& path, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view a : allowed) known = known || a == key;
    if (!known) fail(path, "unknown key \"" + key + "\"");
  }
}

const Doc& object(const Doc& j, const std::string& path) {
  if (!j.is_object()) expected(j, path, "an object");
  return j;
}

const Doc& array(const Doc& j, const std::string& path) {
  if (!j.is_array()) expected(j, path, "an array");
  return j;
}

const Doc* find(const Doc& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text(const Doc& j, const std::string& path) {
  if (!j.is_string()) expected(j, path, "a string");
  return j.get<std::string>();
}

bool boolean(const Doc& j, const std::string& path) {
  if (!j.is_boolean()) expected(j, path, "true or false");
  return j.get<bool>();
}

// An integer written without fraction or exponent, within [low, high]. Never converts a double,
// so no scene value can overflow an integer conversion.
int64_t integer(const Doc& j, const std::string& path, int64_t low, int64_t high) {
  int64_t v = 0;
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u > uint64_t(high)) fail(path, "must be at most " + std::to_string(high));
    v = int64_t(u);
  } else if (j.is_number_integer()) {
    v = j.get<int64_t>();
  } else {
    expected(j, path, "an integer");
  }
  if (v < low) fail(path, "must be at least " + std::to_string(low));
  if (v > high) fail(path, "must be at most " + std::to_string(high));
  return v;
}

double number(const Doc& j, const std::string& path) {
  double v = 0;
  if (j.is_number_float()) {
    v = j.get<double>();
  } else if (j.is_number_unsigned()) {
    v = double(j.get<uint64_t>());
  } else if (j.is_number_integer()) {
    v = double(j.get<int64_t>());
  } else {
    expected(j, path, "a number");
  }
  if (!std::isfinite(v)) fail(path, "must be a finite number");
  return v;
}

double nonNegative(const Doc& j, const std::string& path) {
  double v = number(j, path);
  if (v < 0) fail(path, "must not be negative");
  return v;
}

std::vector<double> numbers(const Doc& j, const std::string& path, size_t count) {
  if (!j.is_array() || j.size() != count)
    fail(path, "expected an array of " + std::to_string(count) + " numbers");
  std::vector<double> out;
  for (size_t i = 0; i < count; ++i) out.push_back(number(j[i], item(path, i)));
  return out;
}

ax::Rect frameOf(const Doc& j, const std::string& path) {
  auto v = numbers(j, path, 4);
  if (v[2] < 0 || v[3] < 0) fail(path, "width and height must not be negative");
  return ax::Rect{{v[0], v[1]}, {v[2], v[3]}};
}

ax::Error code(const Doc& j, const std::string& path, bool zeroAllowed) {
  int64_t v = integer(j, path, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (v == 0 && !zeroAllowed) fail(path, "an error code is not 0");
  return ax::Error(int32_t(v));
}

// Element references are resolved once every id of the scene is known: a value names an element
// through a placeholder handle (pid 0 with a node no system-wide element has) until then.
constexpr uint64_t kPendingBase = uint64_t(1) << 62;

struct Loader {
  Scene scene;
  std::vector<std::pair<std::string, std::string>> pending;  // (path, id) per placeholder

  ax::Element reference(const std::string& id, const std::string& path) {
    pending.emplace_back(path, id);
    return ax::Element{0, kPendingBase + pending.size() - 1};
  }

  ax::Value value(const Doc& j, const std::string& path) {
    switch (j.type()) {
      case Doc::value_t::null:
        return ax::Value();
      case Doc::value_t::string:
        return ax::Value(j.get<std::string>());
      case Doc::value_t::boolean:
        return ax::Value(j.get<bool>());
      case Doc::value_t::number_integer:
      case Doc::value_t::number_unsigned:
        return ax::Value(
            integer(j, path, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
      case Doc::value_t::number_float:
        return ax::Value(number(j, path));
      case Doc::value_t::array:
        fail(path, "a plain array is ambiguous; write {\"array\": [...]}, {\"point\": [x, y]} or the like");
      case Doc::value_t::object:
        break;
      default:
        expected(j, path, "a value");
    }
    if (j.size() != 1) fail(path, "a typed value is an object with exactly one key, like {\"int\": 1}");
    const std::string kind = j.begin().key();
    const Doc& v = j.begin().value();
    std::string at = member(path, kind);
    if (kind == "double") return ax::Value(number(v, at));
    if (kind == "int") {
      return ax::Value(
          integer(v, at, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
    }
    if (kind == "bool") return ax::Value(boolean(v, at));
    if (kind == "text") return ax::Value(text(v, at));
    if (kind == "attributed") return ax::Value(ax::AttributedText{text(v, at)});
    if (kind == "point") {
      auto p = numbers(v, at, 2);
      return ax::Value(ax::Point{p[0], p[1]});
    }
    if (kind == "size") {
      auto s = numbers(v, at, 2);
      return ax::Value(ax::Size{s[0], s[1]});
    }
    if (kind == "rect") {
      auto r = numbers(v, at, 4);
      return ax::Value(ax::Rect{{r[0], r[1]}, {r[2], r[3]}});
    }
    if (kind == "range") {
      if (!v.is_array() || v.size() != 2) fail(at, "expected an array of 2 integers");
      constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
      return ax::Value(ax::Range{integer(v[0], item(at, 0), lo, hi), integer(v[1], item(at, 1), lo, hi)});
    }
    if (kind == "element") return ax::Value(reference(text(v, at), at));
    if (kind == "array") {
      ax::Array members;
      const Doc& list = array(v, at);
      for (size_t i = 0; i < list.size(); ++i) members.push_back(value(list[i], item(at, i)));
      return ax::Value(std::move(members));
    }
    fail(path, "unknown value kind \"" + kind + "\"");
  }

  std::map<std::string, ax::Error> codes(const Doc& j, const std::string& path) {
    std::map<std::string, ax::Error> out;
    for (const auto& [name, c] : object(j, path).items()) out[name] = code(c, member(path, name), false);
    return out;
  }

  enum class Place { kApplication, kWindow, kChild };

  void element(const Doc& j, const std::string& path, Place place, pid_t pid, uint64_t& nextNode,
               SceneElement& out) {
    object(j, path);
    switch (place) {
      case Place::kApplication:
        onlyKeys(j, path, {"id", "attributes", "settable", "errors", "setErrors", "actions", "batchError"});
        break;
      case Place::kWindow:
        for (std::string_view k : {"role", "title", "frame"}) {
          if (find(j, k))
            fail(path, "\"" + std::string(k) + "\" of a window belongs to the window, not its tree");
        }
        onlyKeys(
            j, path,
            {"id", "attributes", "settable", "errors", "setErrors", "actions", "batchError", "children"});
        break;
      case Place::kChild:
        onlyKeys(j, path,
                 {"id", "role", "title", "frame", "attributes", "settable", "errors", "setErrors", "actions",
                  "batchError", "children"});
        break;
    }
    out.node = place == Place::kApplication ? 0 : nextNode++;
    if (const Doc* v = find(j, "id")) {
      out.id = text(*v, member(path, "id"));
      if (out.id.empty()) fail(member(path, "id"), "must not be empty");
      if (!scene.ids.emplace(out.id, ax::Element{pid, out.node}).second) {
        fail(member(path, "id"), "the id \"" + out.id + "\" is used twice");
      }
    }
    if (const Doc* v = find(j, "role")) out.role = text(*v, member(path, "role"));
    if (const Doc* v = find(j, "title")) out.title = text(*v, member(path, "title"));
    if (const Doc* v = find(j, "frame")) out.frame = frameOf(*v, member(path, "frame"));
    if (const Doc* v = find(j, "attributes")) {
      std::string at = member(path, "attributes");
      for (const auto& [name, value] : object(*v, at).items()) {
        out.attributes[name] = this->value(value, member(at, name));
      }
    }
    if (const Doc* v = find(j, "settable")) {
      std::string at = member(path, "settable");
      const Doc& list = array(*v, at);
      for (size_t i = 0; i < list.size(); ++i) out.settable.push_back(text(list[i], item(at, i)));
    }
    if (const Doc* v = find(j, "errors")) out.errors = codes(*v, member(path, "errors"));
    if (const Doc* v = find(j, "setErrors")) out.setErrors = codes(*v, member(path, "setErrors"));
    if (const Doc* v = find(j, "actions")) {
      std::string at = member(path, "actions");
      for (const auto& [name, c] : object(*v, at).items())
        out.actions.emplace_back(name, code(c, member(at, name), true));
    }
    if (const Doc* v = find(j, "batchError")) out.batchError = code(*v, member(path, "batchError"), false);
    if (const Doc* v = find(j, "children")) {
      std::string at = member(path, "children");
      const Doc& list = array(*v, at);
      out.children.resize(list.size());
      for (size_t i = 0; i < list.size(); ++i)
        element(list[i], item(at, i), Place::kChild, pid, nextNode, out.children[i]);
    }
  }

  void window(const Doc& j, const std::string& path, pid_t pid, uint64_t& nextNode, SceneWindow& out) {
    object(j, path);
    onlyKeys(
        j, path,
        {"number", "title", "frame", "layer", "alpha", "minimized", "desktop", "main", "focused", "tree"});
    if (const Doc* v = find(j, "number")) {
      out.number = uint32_t(integer(*v, member(path, "number"), 1, std::numeric_limits<uint32_t>::max()));
    }
    if (const Doc* v = find(j, "title")) out.title = text(*v, member(path, "title"));
    const Doc* frame = find(j, "frame");
    if (!frame) fail(path, "a window needs a \"frame\"");
    out.frame = frameOf(*frame, member(path, "frame"));
    if (const Doc* v = find(j, "layer")) {
      out.layer = int32_t(integer(*v, member(path, "layer"), std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max()));
    }
    if (const Doc* v = find(j, "alpha")) {
      out.alpha = number(*v, member(path, "alpha"));
      if (out.alpha < 0 || out.alpha > 1) fail(member(path, "alpha"), "must lie between 0 and 1");
    }
    if (const Doc* v = find(j, "minimized")) out.minimized = boolean(*v, member(path, "minimized"));
    out.desktop = scene.desktop;
    if (const Doc* v = find(j, "desktop")) {
      out.desktop = integer(*v, member(path, "desktop"), std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max());
    }
    if (const Doc* v = find(j, "main")) out.main = boolean(*v, member(path, "main"));
    if (const Doc* v = find(j, "focused")) out.focused = boolean(*v, member(path, "focused"));
    static const Doc kEmptyTree = Doc::object();
    const Doc* tree = find(j, "tree");
    element(tree ? *tree : kEmptyTree, member(path, "tree"), Place::kWindow, pid, nextNode, out.tree);
  }

  void application(const Doc& j, const std::string& path, SceneApplication& out) {
    object(j, path);
    onlyKeys(j, path,
             {"pid", "bundleId", "name", "bundlePath", "version", "active", "hidden", "terminated",
              "finishedLaunching", "latency", "hung", "element", "windows"});
    const Doc* pid = find(j, "pid");
    if (!pid) fail(path, "an application needs a \"pid\"");
    out.pid = pid_t(integer(*pid, member(path, "pid"), 1, std::numeric_limits<int32_t>::max()));
    if (const Doc* v = find(j, "bundleId")) out.bundleId = text(*v, member(path, "bundleId"));
    if (const Doc* v = find(j, "name")) out.name = text(*v, member(path, "name"));
    if (const Doc* v = find(j, "bundlePath")) out.bundlePath = text(*v, member(path, "bundlePath"));
    if (const Doc* v = find(j, "version")) out.version = text(*v, member(path, "version"));
    if (const Doc* v = find(j, "active")) out.active = boolean(*v, member(path, "active"));
    if (const Doc* v = find(j, "hidden")) out.hidden = boolean(*v, member(path, "hidden"));
    if (const Doc* v = find(j, "terminated")) out.terminated = boolean(*v, member(path, "terminated"));
    if (const Doc* v = find(j, "finishedLaunching")) {
      out.finishedLaunching = boolean(*v, member(path, "finishedLaunching"));
    }
    if (const Doc* v = find(j, "latency")) out.latency = nonNegative(*v, member(path, "latency"));
    if (const Doc* v = find(j, "hung")) out.hung = boolean(*v, member(path, "hung"));
    uint64_t nextNode = 1;
    static const Doc kEmpty = Doc::object();
    const Doc* el = find(j, "element");
    element(el ? *el : kEmpty, member(path, "element"), Place::kApplication, out.pid, nextNode, out.element);
    if (const Doc* v = find(j, "windows")) {
      std::string at = member(path, "windows");
      const Doc& list = array(*v, at);
      out.windows.resize(list.size());
      bool main = false, focused = false;
      for (size_t i = 0; i < list.size(); ++i) {
        window(list[i], item(at, i), out.pid, nextNode, out.windows[i]);
        if (out.windows[i].main && std::exchange(main, true)) fail(item(at, i), "a second main window");
        if (out.windows[i].focused && std::exchange(focused, true))
          fail(item(at, i), "a second focused window");
      }
    }
  }

  pid_t pidOf(const Doc& j, const std::string& path) {
    pid_t pid = pid_t(integer(j, path, 1, std::numeric_limits<int32_t>::max()));
    for (const auto& app : scene.applications) {
      if (app.pid == pid) return pid;
    }
    fail(path, "no application has pid " + std::to_string(pid));
  }

  Permission permission(const Doc& j, const std::string& path) {
    std::string name = text(j, path);
    if (name == "accessibility") return Permission::kAccessibility;
    if (name == "screenCapture") return Permission::kScreenCapture;
    fail(path, "expected \"accessibility\" or \"screenCapture\", not \"" + name + "\"");
  }

  // The keys that name a change, as a timeline item or a control command writes it.
  static constexpr std::string_view kChangeKeys[] = {"set",    "remove",  "quit",     "activate",
                                                     "hang",   "unhang",  "session",  "grant",
                                                     "revoke", "desktop", "hostLine", "hostEnd"};

  // The one change among the members of `j` (its other members are the caller's).
  void change(const Doc& j, const std::string& path, std::string_view what, Change& c) {
    int changes = 0;
    for (std::string_view k : kChangeKeys) changes += find(j, k) != nullptr;
    if (changes != 1) fail(path, std::string(what) + " makes exactly one change");
    if (const Doc* v = find(j, "set")) {
      std::string p = member(path, "set");
      object(*v, p);
      onlyKeys(*v, p, {"element", "attribute", "value"});
      for (std::string_view k : {"element", "attribute", "value"}) {
        if (!find(*v, k)) fail(p, "needs \"" + std::string(k) + "\"");
      }
      c.kind = Change::Kind::kSet;
      c.element = reference(text((*v)["element"], member(p, "element")), member(p, "element"));
      c.attribute = text((*v)["attribute"], member(p, "attribute"));
      c.value = value((*v)["value"], member(p, "value"));
    } else if (const Doc* v = find(j, "remove")) {
      c.kind = Change::Kind::kRemove;
      c.element = reference(text(*v, member(path, "remove")), member(path, "remove"));
    } else if (const Doc* v = find(j, "session")) {
      std::string p = member(path, "session"), what = text(*v, p);
      if (what != "lock" && what != "unlock")
        fail(p, "expected \"lock\" or \"unlock\", not \"" + what + "\"");
      if (!scene.session) fail(p, "the scene has no login session to " + what);
      c.kind = what == "lock" ? Change::Kind::kLock : Change::Kind::kUnlock;
    } else if (const Doc* v = find(j, "grant")) {
      c.kind = Change::Kind::kGrant;
      c.permission = permission(*v, member(path, "grant"));
    } else if (const Doc* v = find(j, "revoke")) {
      c.kind = Change::Kind::kRevoke;
      c.permission = permission(*v, member(path, "revoke"));
    } else if (const Doc* v = find(j, "desktop")) {
      c.kind = Change::Kind::kDesktop;
      c.desktop = integer(*v, member(path, "desktop"), std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max());
    } else if (const Doc* v = find(j, "hostLine")) {
      c.kind = Change::Kind::kHostLine;
      c.line = text(*v, member(path, "hostLine"));
    } else if (const Doc* v = find(j, "hostEnd")) {
      if (!boolean(*v, member(path, "hostEnd"))) fail(member(path, "hostEnd"), "must be true");
      c.kind = Change::Kind::kHostEnd;
    } else {
      static const std::pair<std::string_view, Change::Kind> kByPid[] = {
          {"quit", Change::Kind::kQuit},
          {"activate", Change::Kind::kActivate},
          {"hang", Change::Kind::kHang},
          {"unhang", Change::Kind::kUnhang}};
      for (const auto& [key, kind] : kByPid) {
        if (const Doc* v = find(j, key)) {
          c.kind = kind;
          c.pid = pidOf(*v, member(path, key));
        }
      }
    }
  }

  // {"perform": {"element", "action"}}, {"set" | "read": {"element", "attribute"}},
  // {"posted": pid} or {"line": {...}}, with an optional "n".
  Trigger trigger(const Doc& j, const std::string& path) {
    object(j, path);
    onlyKeys(j, path, {"perform", "set", "read", "posted", "line", "n"});
    Trigger t;
    int kinds = 0;
    for (std::string_view k : {"perform", "set", "read", "posted", "line"}) kinds += find(j, k) != nullptr;
    if (kinds != 1) fail(path, "waits for exactly one kind of event");
    auto call = [&](std::string_view key, std::string_view nameKey, Trigger::Kind kind) {
      const Doc* v = find(j, key);
      if (!v) return false;
      std::string p = member(path, key);
      object(*v, p);
      onlyKeys(*v, p, {"element", nameKey});
      for (std::string_view k : {std::string_view("element"), nameKey}) {
        if (!find(*v, k)) fail(p, "needs \"" + std::string(k) + "\"");
      }
      t.kind = kind;
      t.element = reference(text((*v)["element"], member(p, "element")), member(p, "element"));
      t.name = text((*v)[std::string(nameKey)], member(p, nameKey));
      return true;
    };
    if (call("perform", "action", Trigger::Kind::kPerform) || call("set", "attribute", Trigger::Kind::kSet) ||
        call("read", "attribute", Trigger::Kind::kRead)) {
    } else if (const Doc* v = find(j, "posted")) {
      t.kind = Trigger::Kind::kPosted;
      t.pid = pidOf(*v, member(path, "posted"));
    } else if (const Doc* v = find(j, "line")) {
      t.kind = Trigger::Kind::kLine;
      object(*v, member(path, "line"));
      t.line = Json::parse(v->dump());
    }
    if (const Doc* v = find(j, "n")) t.n = integer(*v, member(path, "n"), 1, std::numeric_limits<int32_t>::max());
    return t;
  }

  void timelineItem(const Doc& j, const std::string& path, TimelineItem& out) {
    object(j, path);
    for (const auto& [key, value] : j.items()) {
      bool known = key == "at" || key == "on" || key == "after" || key == "track";
      for (std::string_view k : kChangeKeys) known = known || k == key;
      if (!known) fail(path, "unknown key \"" + key + "\"");
    }
    const Doc* at = find(j, "at");
    const Doc* on = find(j, "on");
    if (!at == !on) fail(path, "a timeline item needs either \"at\" or \"on\"");
    if (at) out.at = nonNegative(*at, member(path, "at"));
    if (on) out.on = trigger(*on, member(path, "on"));
    if (const Doc* v = find(j, "after")) {
      if (!on) fail(member(path, "after"), "only an item with \"on\" waits after its event");
      out.after = nonNegative(*v, member(path, "after"));
    }
    if (const Doc* v = find(j, "track")) out.track = text(*v, member(path, "track"));
    change(j, path, "a timeline item", out.change);
  }

  void top(const Doc& j) {
    object(j, "");
    onlyKeys(j, "",
             {"version", "description", "uptime", "wallClock", "desktop", "session", "permissions",
              "applications", "timeline", "host"});
    const Doc* version = find(j, "version");
    if (!version) fail("", "the scene needs \"version\": 1");
    if (!version->is_number_integer() || version->get<int64_t>() != 1) {
      fail("version", "this program reads scenes of version 1 only");
    }
    if (const Doc* v = find(j, "description")) text(*v, "description");
    if (const Doc* v = find(j, "uptime")) scene.uptime = nonNegative(*v, "uptime");
    if (const Doc* v = find(j, "wallClock")) scene.wallClock = number(*v, "wallClock");
    if (const Doc* v = find(j, "desktop")) {
      scene.desktop =
          integer(*v, "desktop", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    }
    if (const Doc* v = find(j, "session")) {
      if (v->is_null()) {
        scene.session.reset();
      } else {
        object(*v, "session");
        onlyKeys(*v, "session", {"locked", "onConsole"});
        SceneSession s;
        if (const Doc* x = find(*v, "locked")) s.locked = boolean(*x, "session.locked");
        if (const Doc* x = find(*v, "onConsole")) s.onConsole = boolean(*x, "session.onConsole");
        scene.session = s;
      }
    }
    if (const Doc* v = find(j, "permissions")) {
      object(*v, "permissions");
      onlyKeys(*v, "permissions", {"accessibility", "screenCapture"});
      if (const Doc* x = find(*v, "accessibility"))
        scene.accessibilityTrusted = boolean(*x, "permissions.accessibility");
      if (const Doc* x = find(*v, "screenCapture"))
        scene.screenCaptureGranted = boolean(*x, "permissions.screenCapture");
    }
    if (const Doc* v = find(j, "applications")) {
      const Doc& list = array(*v, "applications");
      scene.applications.resize(list.size());
      std::set<pid_t> pids;
      std::set<uint32_t> numbers;
      const SceneApplication* active = nullptr;
      for (size_t i = 0; i < list.size(); ++i) {
        std::string path = item("applications", i);
        SceneApplication& app = scene.applications[i];
        application(list[i], path, app);
        if (!pids.insert(app.pid).second)
          fail(member(path, "pid"), "pid " + std::to_string(app.pid) + " is used twice");
        if (app.active && std::exchange(active, &app))
          fail(member(path, "active"), "a second active application");
        for (size_t w = 0; w < app.windows.size(); ++w) {
          const auto& number = app.windows[w].number;
          if (number && !numbers.insert(*number).second) {
            fail(member(item(member(path, "windows"), w), "number"),
                 "window number " + std::to_string(*number) + " is used twice");
          }
        }
      }
    }
    if (const Doc* v = find(j, "host")) {
      const std::string host = text(*v, "host");
      if (host != "pipe" && host != "timeline") fail("host", "expected \"pipe\" or \"timeline\", not \"" + host + "\"");
      scene.hostFromTimeline = host == "timeline";
    }
    if (const Doc* v = find(j, "timeline")) {
      const Doc& list = array(*v, "timeline");
      scene.timeline.resize(list.size());
      std::map<std::string, double> lastOfTrack;
      for (size_t i = 0; i < list.size(); ++i) {
        std::string path = item("timeline", i);
        TimelineItem& it = scene.timeline[i];
        timelineItem(list[i], path, it);
        if (it.on) continue;  // waits for its event, not for a time
        auto [last, fresh] = lastOfTrack.emplace(it.track, it.at);
        if (!fresh && it.at < last->second)
          fail(member(path, "at"), "comes before the previous item of its track");
        last->second = it.at;
      }
    }
  }

  ax::Element resolve(const ax::Element& e) {
    if (e.pid != 0 || e.node < kPendingBase) return e;
    const auto& [path, id] = pending[e.node - kPendingBase];
    auto it = scene.ids.find(id);
    if (it == scene.ids.end()) fail(path, "no element has the id \"" + id + "\"");
    return it->second;
  }

  ax::Value resolve(const ax::Value& v) {
    if (const auto* e = v.get<ax::Element>()) return ax::Value(resolve(*e));
    if (const auto* list = v.get<ax::Array>()) {
      ax::Array out;
      for (const auto& m : *list) out.push_back(resolve(m));
      return ax::Value(std::move(out));
    }
    return v;
  }

  void resolveTree(SceneElement& e) {
    for (auto& [name, v] : e.attributes) v = resolve(v);
    for (auto& child : e.children) resolveTree(child);
  }

  void resolveAll() {
    for (auto& app : scene.applications) {
      resolveTree(app.element);
      for (auto& w : app.windows) resolveTree(w.tree);
    }
    for (size_t i = 0; i < scene.timeline.size(); ++i) {
      resolveChange(scene.timeline[i].change, item("timeline", i));
      if (auto& on = scene.timeline[i].on) on->element = resolve(on->element);
    }
  }

  void resolveChange(Change& c, const std::string& path) {
    if (c.kind != Change::Kind::kSet && c.kind != Change::Kind::kRemove) return;
    c.element = resolve(c.element);
    c.value = resolve(c.value);
    if (c.kind == Change::Kind::kRemove && c.element.node == 0) {
      fail(member(path, "remove"), "an application element is not removed; quit the application");
    }
  }
};

// Parses with the key order kept, and refuses a key that an object holds twice, which a plain
// parse would silently settle by keeping one of them.
Doc parseOrdered(std::string_view text) {
  struct Frame {
    bool array = false;
    size_t next = 0;  // arrays: index of the next member
    std::string key;  // objects: the key being read
    std::set<std::string> seen;
  };
  std::vector<Frame> stack;
  auto pathOfParent = [&] {
    std::string path;
    for (size_t i = 0; i + 1 < stack.size(); ++i) {
      path = stack[i].array ? item(path, stack[i].next - 1) : member(path, stack[i].key);
    }
    return path;
  };
  auto enter = [&] {
    if (!stack.empty() && stack.back().array) ++stack.back().next;
  };
  Doc::parser_callback_t callback = [&](int, Doc::parse_event_t event, Doc& parsed) {
    switch (event) {
      case Doc::parse_event_t::object_start:
        enter();
        stack.push_back(Frame{});
        break;
      case Doc::parse_event_t::array_start:
        enter();
        stack.push_back(Frame{});
        stack.back().array = true;
        break;
      case Doc::parse_event_t::key: {
        std::string key = parsed.get<std::string>();
        if (!stack.back().seen.insert(key).second)
          fail(pathOfParent(), "the key \"" + key + "\" appears twice");
        stack.back().key = std::move(key);
        break;
      }
      case Doc::parse_event_t::value:
        enter();
        break;
      case Doc::parse_event_t::object_end:
      case Doc::parse_event_t::array_end:
        stack.pop_back();
        break;
    }
    return true;
  };
  return Doc::parse(text, callback);
}

}  // namespace

Change parseChange(const Json& j, const Scene& known) {
  Loader loader;
  loader.scene.ids = known.ids;
  loader.scene.session = known.session;
  for (const auto& app : known.applications) {
    loader.scene.applications.emplace_back();
    loader.scene.applications.back().pid = app.pid;
  }
  const Doc doc = Doc::parse(j.dump());
  object(doc, "");
  Change c;
  loader.change(doc, "", "a command", c);
  for (const auto& [key, value] : doc.items()) {
    bool known = false;
    for (std::string_view k : Loader::kChangeKeys) known = known || k == key;
    if (!known) fail("", "unknown key \"" + key + "\"");
  }
  loader.resolveChange(c, "");
  return c;
}

Scene parseScene(std::string_view text) {
  JsonParse parsed = parseJson(text);
  if (!parsed.value) throw SceneError("not JSON: " + parsed.error);
  Loader loader;
  loader.top(parseOrdered(text));
  loader.resolveAll();
  loader.scene.json = std::move(*parsed.value);
  return std::move(loader.scene);
}

}  // namespace platform::sim
