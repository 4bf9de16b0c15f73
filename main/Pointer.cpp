#include "main/Pointer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "main/AXAttr.h"
#include "main/Activity.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Encode.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/Invocation.h"
#include "main/Request.h"
#include "main/Screen.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Pointer {

namespace ax = platform::ax;

namespace {

// The common part of two rectangles; nothing when they do not overlap with some area.
std::optional<ax::Rect> intersection(const ax::Rect& a, const ax::Rect& b) {
  const double left = std::max(a.origin.x, b.origin.x);
  const double top = std::max(a.origin.y, b.origin.y);
  const double right = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double bottom = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  if (!(right > left && bottom > top)) return std::nullopt;
  return ax::Rect{{left, top}, {right - left, bottom - top}};
}

bool clips(const std::string& role) {
  return role == "AXScrollArea" || role == "AXClipView";
}

// Roles whose key presses go to their selection, and the widest rectangle that is still a caret.
constexpr const char* SELECTION_CONTAINERS[] = {"AXTable", "AXOutline", "AXList", "AXBrowser"};
constexpr double MAX_CARET_WIDTH = 2;

// What kind of key the host's pointer shows.
const char* keyHint(const KeySpec& key) {
  if (key.flags & (KeySpec::COMMAND | KeySpec::OPTION | KeySpec::CONTROL | KeySpec::SHIFT)) return "shortcut";
  if (key.enter()) return "enter";
  if (key.code == 48) return "tab";
  if (key.code == 53) return "escape";
  return "key";
}

}  // namespace

State& state() {
  static State s;
  return s;
}

bool displayApplies() {
  const Screen::State& screen = Screen::state();
  return state().enabled && !screen.grant && !screen.entered;
}

int64_t integerValue(const platform::Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) return toInt64(value.get<double>()).value_or(0);
  if (value.is_number()) return intOf(value).value_or(0);
  return 0;
}

void begin(const platform::Json& request) {
  State& s = state();
  const auto id = request.find("id");
  s.id = id != request.end() ? integerValue(*id) : 0;
  s.enabled = flag(request, "pointer") && s.id > 0 && !flag(request, "secret") && !flag(request, "secure") &&
              !Invocation::once();
  s.sequence = 0;
  s.last.reset();
  s.foreground.reset();
  if (s.enabled) {
    if (const auto snapshot = request.find("pointerForeground"); snapshot != request.end() && snapshot->is_object()) {
      s.foreground = *snapshot;
    }
  }
  s.scopedWindow.reset();
  s.appWide = false;
}

void end() {
  State& s = state();
  if (s.last) emit("end", platform::Json::object());
  s.last.reset();
  s.enabled = false;
  s.foreground.reset();
}

void emit(std::string_view phase, const platform::Json& payload) {
  const State& s = state();
  if (!s.enabled) return;
  platform::Json line = payload.is_object() ? payload : platform::Json::object();
  const ControlPolicy::State& policy = ControlPolicy::state();
  line["id"] = s.id;
  line["event"] = "pointer";
  line["phase"] = phase;
  line["sequence"] = s.sequence;
  line["actionId"] = policy.action;
  line["observation"] = policy.observation;
  // As the request gave it, letter case and all: the host matches it against its own.
  if (const auto bundle = policy.request.find("bundle"); bundle != policy.request.end()) {
    line["bundle"] = *bundle;
  } else {
    line.erase("bundle");
  }
  writeLine(platform::current().out, line);
}

bool allowsForeground(pid_t pid) {
  const State& s = state();
  if (!s.enabled) return false;
  if (Activity::hasHistory()) {
    try {
      Activity::check(pid, s.scopedWindow, s.appWide);
      return true;
    } catch (const Fail&) {
      return false;
    }
  }
  if (!s.foreground || !s.foreground->is_object() || s.foreground->empty()) return false;
  const platform::Json& host = *s.foreground;
  const auto hostPid = host.find("pid");
  if (hostPid == host.end() || !hostPid->is_number()) return false;
  const int64_t snapshotPid = integerValue(*hostPid);
  if (snapshotPid < INT32_MIN || snapshotPid > INT32_MAX || snapshotPid != pid) return false;
  const Hands now = handsNow();
  if (Activity::holding(pid, s.scopedWindow, s.appWide)) return false;
  const std::optional<double> keys = num(host, "keys");
  const std::optional<double> clicks = num(host, "clicks");
  // A snapshot without scrolls was taken before the first wheel turn.
  const double scrolls = num(host, "scrolls").value_or(0);
  return keys && *keys == double(now.keys) && clicks && *clicks == double(now.clicks) &&
         scrolls == double(now.scrolls);
}

std::optional<ax::Element> targetElement(const std::optional<ax::Element>& element, std::string_view action) {
  if (!element) return std::nullopt;
  if (action != "key") return element;
  const std::string role = AXAttr::string(*element, "AXRole").value_or("");
  if (std::find(std::begin(SELECTION_CONTAINERS), std::end(SELECTION_CONTAINERS), role) ==
      std::end(SELECTION_CONTAINERS)) {
    return element;
  }
  for (const char* attribute : {"AXSelectedRows", "AXSelectedChildren", "AXSelectedCells"}) {
    const std::vector<ax::Element> selected = AXAttr::elements(*element, attribute);
    if (selected.size() == 1) return selected.front();
    if (selected.size() > 1) return std::nullopt;
  }
  return std::nullopt;
}

namespace {

ax::Point centre(const ax::Rect& r) {
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// The bare caret's middle in `element` when it shows inside `visible`.
std::optional<ax::Point> caret(const ax::Element& element, const ax::Rect& visible) {
  const std::optional<ax::Value> selection = AXAttr::get(element, "AXSelectedTextRange");
  const ax::Range* range = selection ? selection->get<ax::Range>() : nullptr;
  if (!range || range->length != 0) return std::nullopt;
  const ax::Result<ax::Value> bounds =
      platform::current().ax.copyParameterizedAttribute(element, "AXBoundsForRange", ax::Value(*range));
  const ax::Rect* rect = bounds.error == ax::Error::kSuccess ? bounds.value.get<ax::Rect>() : nullptr;
  if (!rect || !(rect->size.width >= 0 && rect->size.width <= MAX_CARET_WIDTH) || !(rect->size.height > 0)) {
    return std::nullopt;
  }
  const ax::Point middle = centre(*rect);
  if (!contains(visible, middle)) return std::nullopt;
  return middle;
}

}  // namespace

Location location(const std::optional<ax::Element>& element, const ax::Element& window, std::string_view action) {
  const std::optional<ax::Element> target = targetElement(element, action);
  if (!target) return {};
  // A target whose window cannot be found is not refused: its frame still tells where it is.
  if (const std::optional<ax::Element> own = Targets::windowOf(*target); own && *own != window) return {};
  const std::optional<ax::Rect> visible = visibleFrame(*target, window);
  if (!visible) return {};
  if (action == "type" || action == "key") {
    if (const std::optional<ax::Point> at = caret(*target, *visible)) return {at, true};
  }
  return {centre(*visible), false};
}

void executing(const std::optional<KeySpec>& key) {
  ControlPolicy::state().attempted = true;
  InputTrace::mark("input.executing");
  State& s = state();
  if (!s.last) return;
  if (key) (*s.last)["keyHint"] = keyHint(*key);
  emit("executing", *s.last);
}

void did(bool verifying) {
  ControlPolicy::delivered();
  InputTrace::mark("input.performed");
  const State& s = state();
  if (s.last) emit("performed", *s.last);
  if (verifying) {
    InputTrace::mark("input.verifying");
    if (s.last) emit("verifying", *s.last);
  }
}

void verifying() {
  InputTrace::mark("input.verifying");
  const State& s = state();
  if (s.last) emit("verifying", *s.last);
}

bool contains(const ax::Rect& rect, const ax::Point& point) {
  return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y &&
         point.y < rect.origin.y + rect.size.height;
}

bool valid(const ax::Rect& rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
         std::isfinite(rect.size.height) && rect.size.width > 0 && rect.size.height > 0;
}

std::optional<ax::Rect> visibleFrame(const ax::Element& element, const ax::Element& window) {
  // Read as they come, so that a frame that reads but cannot be used hides the element.
  const std::optional<ax::Rect> own = AXAttr::rawFrame(element);
  if (!own || !valid(*own)) return std::nullopt;
  const std::optional<ax::Rect> frame = AXAttr::rawFrame(window);
  if (!frame || !valid(*frame)) return std::nullopt;
  std::optional<ax::Rect> visible = intersection(*own, *frame);
  ax::Element current = element;
  // Once nothing shows, no ancestor can make it show again.
  for (int examined = 0; visible && examined < MAX_ANCESTORS; ++examined) {
    const std::optional<ax::Element> parent = AXAttr::element(current, "AXParent");
    if (!parent || *parent == window) break;
    if (clips(AXAttr::string(*parent, "AXRole").value_or(""))) {
      if (const std::optional<ax::Rect> view = AXAttr::rawFrame(*parent)) {
        if (!valid(*view)) return std::nullopt;
        visible = intersection(*visible, *view);
      }
    }
    current = *parent;
  }
  if (!visible || !valid(*visible)) return std::nullopt;
  return visible;
}

platform::Json hands() {
  const Hands h = handsNow();
  return {{"clicks", h.clicks}, {"down", h.down}, {"keys", h.keys}, {"scrolls", h.scrolls}};
}

Hands handsNow() {
  namespace input = platform::input;
  input::State& state = platform::current().inputState;
  const auto hid = input::SourceState::kHidSystem;
  bool down = false;
  for (uint32_t button : {input::kLeftButton, input::kRightButton, input::kCenterButton}) {
    if (state.buttonDown(hid, button)) {
      down = true;
      break;
    }
  }
  const uint64_t clicks = uint64_t(state.counter(hid, input::kLeftMouseDown)) +
                          state.counter(hid, input::kRightMouseDown) + state.counter(hid, input::kOtherMouseDown);
  const uint32_t keys = state.counter(hid, input::kKeyDown);
  return {clicks, down, keys, state.counter(hid, input::kScrollWheel)};
}

bool Watcher::meets(const platform::WindowInfo& w, pid_t parent) {
  if (!w.ownerPid || !w.number || !w.layer) return false;
  if (*w.layer < NORMAL_LAYER || *w.layer > MAX_LAYER) return false;
  // The host's panels and overlays above its windows are its own pointer display.
  if (*w.ownerPid == parent && *w.layer != NORMAL_LAYER) return false;
  if (w.alpha && !(*w.alpha > 0)) return false;
  return w.x && w.y && w.width && w.height && *w.width > 1 && *w.height > 1;
}

platform::Json Watcher::windows(const std::vector<platform::WindowInfo>& list, pid_t parent) {
  platform::Json out = platform::Json::array();
  for (const platform::WindowInfo& w : list) {
    if (!meets(w, parent)) continue;
    out.push_back({{"id", *w.number},
                   {"pid", *w.ownerPid},
                   {"layer", *w.layer},
                   {"x", *w.x},
                   {"y", *w.y},
                   {"w", *w.width},
                   {"h", *w.height}});
  }
  return out;
}

platform::Json Watcher::object(const Scene& scene, pid_t parent) {
  const Hands& h = scene.input;
  platform::Json line = {
      {"windows", windows(scene.list, parent)},
      {"front", scene.front},
      {"locked", scene.locked},
      {"reduced", scene.reduced},
      {"input", {{"clicks", h.clicks}, {"down", h.down}, {"keys", h.keys}, {"scrolls", h.scrolls}}}};
  if (scene.hasActivity) {
    platform::Json list = platform::Json::array();
    for (const Activity::Entry& e : scene.activity) {
      platform::Json entry = {{"kind", Activity::kindName(e.kind)}, {"pid", e.pid}, {"serial", e.serial}};
      if (e.window) entry["window"] = *e.window;
      list.push_back(std::move(entry));
    }
    line["activity"] = std::move(list);
  }
  return line;
}

namespace {

// Appends the pieces of a line of fixed shape, numbers in the generic writer's text.
class LineText {
 public:
  explicit LineText(std::string& text) : text_(text) { text_.clear(); }
  void put(std::string_view piece) { text_.append(piece); }
  // Templates, so that a literal never takes the place of a bool or a number.
  template <typename Number>
    requires std::is_arithmetic_v<Number> && (!std::same_as<Number, bool>)
  void put(Number value) {
    char buffer[platform::kJsonNumberChars];
    text_.append(buffer, platform::putJsonNumber(buffer, value));
  }
  void put(std::same_as<bool> auto value) { text_.append(value ? "true" : "false"); }
  // A member's key with what stands before it, then its value.
  void put(std::string_view key, auto value) {
    put(key);
    put(value);
  }

 private:
  std::string& text_;
};

}  // namespace

void Watcher::write(std::string& line, const Scene& scene, pid_t parent) {
  // Keys in the generic writer's sorted order; a number with no JSON text makes the whole line
  // the fallback line there, so here too.
  LineText out(line);
  out.put("{");
  if (scene.hasActivity) {
    out.put(R"("activity":[)");
    bool first = true;
    for (const Activity::Entry& e : scene.activity) {
      out.put(first ? R"({"kind":")" : R"(,{"kind":")");
      first = false;
      out.put(Activity::kindName(e.kind));
      out.put(R"(","pid":)", e.pid);
      out.put(R"(,"serial":)", e.serial);
      if (e.window) {
        out.put(R"(,"window":)", *e.window);
      }
      out.put("}");
    }
    out.put("],");
  }
  out.put(R"("front":)", scene.front);
  out.put(R"(,"input":{"clicks":)", scene.input.clicks);
  out.put(R"(,"down":)", scene.input.down);
  out.put(R"(,"keys":)", scene.input.keys);
  out.put(R"(,"scrolls":)", scene.input.scrolls);
  out.put(R"(},"locked":)", scene.locked);
  out.put(R"(,"reduced":)", scene.reduced);
  out.put(R"(,"windows":[)");
  bool first = true;
  for (const platform::WindowInfo& w : scene.list) {
    if (!meets(w, parent)) continue;
    if (!std::isfinite(*w.x) || !std::isfinite(*w.y) || !std::isfinite(*w.width) || !std::isfinite(*w.height)) {
      line = FALLBACK_LINE;
      return;
    }
    out.put(first ? R"({"h":)" : R"(,{"h":)");
    first = false;
    out.put(*w.height);
    out.put(R"(,"id":)", *w.number);
    out.put(R"(,"layer":)", *w.layer);
    out.put(R"(,"pid":)", *w.ownerPid);
    out.put(R"(,"w":)", *w.width);
    out.put(R"(,"x":)", *w.x);
    out.put(R"(,"y":)", *w.y);
    out.put("}");
  }
  out.put("]}");
}

void Watcher::scene(pid_t parent) {
  platform::Platform& p = platform::current();
  // Kept from line to line, so a line every WATCH_INTERVAL reuses their room.
  static thread_local Scene scene;
  static thread_local std::string line;
  scene.list =
      p.windows.windowList(platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0);
  // Read as the workspace knows it now: the line is written from a timer of the very loop that
  // would bring newer news.
  const std::optional<platform::RunningApp> front = p.workspace.frontmostApplication();
  scene.front = front ? front->pid : 0;
  // The monitor attributes the user's next clicks to what is on screen now.
  Activity::refresh(scene.list, scene.front);
  scene.locked = Background::locked();
  scene.reduced = p.workspace.accessibilityDisplayShouldReduceMotion();
  scene.input = handsNow();
  scene.hasActivity = Activity::hasHistory();
  if (scene.hasActivity) Activity::entries(scene.activity);
  write(line, scene, parent);
  p.out.writeLine(line);
}

void Watcher::operator()() const {
  platform::Platform& p = platform::current();
  Activity::start();
  const pid_t parent = p.process.parentPid();
  // Any line, an empty one too, or the end of input ends the mode. The process ends from this
  // thread, so the thread is never joined; sealing standard output first keeps a scene line the
  // main thread is writing whole, and leaving at once runs no static destructor under the threads
  // that still run.
  const std::unique_ptr<platform::Thread> reader = p.runtime.spawn("tavrin-pointer-watch-input", [&p] {
    std::string line;
    p.in.readLine(line);
    p.out.seal();
    p.process.exit(0);
  });
  scene(parent);
  const std::shared_ptr<platform::Timer> timer =
      p.runtime.mainLoop().schedule(WATCH_INTERVAL, WATCH_INTERVAL, [parent] { scene(parent); });
  for (;;) p.runtime.mainLoop().runOnce({.seconds = 60, .returnAfterSourceHandled = false});
}

}  // namespace tavrin::Pointer
