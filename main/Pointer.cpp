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

}  // namespace

State& state() {
  static State s;
  return s;
}

// Nothing is ever announced yet, so the display stays off; the scope starts afresh.
void begin(const platform::Json& request) {
  State& s = state();
  s.enabled = false;
  s.foreground.reset();
  s.scopedWindow.reset();
  s.appWide = false;
}

void end() {
  State& s = state();
  s.enabled = false;
  s.foreground.reset();
}

bool allowsForeground(pid_t pid) {
  return false;
}

void before(const Target& target, const ax::Element& window, const std::optional<ax::Element>& element,
            std::string_view action, bool continuing) {
  State& s = state();
  s.scopedWindow = Shot::windowID(window);
  s.appWide = action == "key" || (action == "type" && !element);
  const Targets::App app = Targets::app(target);
  Activity::check(app.running.pid, s.scopedWindow, s.appWide);
  Sharing::observe(window);
}

std::optional<ax::Point> before(pid_t pid, const ax::Element& window, const std::optional<ax::Point>& point,
                                std::string_view action, bool caret) {
  const std::optional<ax::Rect> initial = AXAttr::frame(window);
  State& s = state();
  const std::optional<Background::Context>& context = Background::state().context;
  s.scopedWindow = Shot::windowID(window);
  s.appWide = context ? context->appWide : false;
  Sharing::observe(window);
  // Without the display nothing waits, so the point only follows a window that moved meanwhile.
  if (!initial || !point) return std::nullopt;
  const std::optional<ax::Rect> now = AXAttr::frame(window);
  if (!now) return std::nullopt;
  if (now->size.width != initial->size.width || now->size.height != initial->size.height) {
    throw Fail("window_changed", "창 크기가 바뀌었다 — app.read 또는 app.shot 으로 새 배치를 확인해라");
  }
  return ax::Point{point->x + now->origin.x - initial->origin.x, point->y + now->origin.y - initial->origin.y};
}

void executing(const std::optional<KeySpec>& key) {
  ControlPolicy::state().attempted = true;
  InputTrace::mark("input.executing");
}

void did(bool verifying) {
  ControlPolicy::delivered();
  InputTrace::mark("input.performed");
  if (verifying) InputTrace::mark("input.verifying");
}

void verifying() {
  InputTrace::mark("input.verifying");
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
  return {{"clicks", clicks},
          {"down", down},
          {"keys", state.counter(hid, input::kKeyDown)},
          {"scrolls", state.counter(hid, input::kScrollWheel)}};
}

platform::Json Watcher::windows(const std::vector<platform::WindowInfo>& list, pid_t parent) {
  platform::Json out = platform::Json::array();
  for (const platform::WindowInfo& w : list) {
    if (!w.ownerPid || !w.number || !w.layer) continue;
    if (*w.layer < NORMAL_LAYER || *w.layer > MAX_LAYER) continue;
    // The host's panels and overlays above its windows are its own pointer display.
    if (*w.ownerPid == parent && *w.layer != NORMAL_LAYER) continue;
    if (w.alpha && !(*w.alpha > 0)) continue;
    if (!w.x || !w.y || !w.width || !w.height || !(*w.width > 1) || !(*w.height > 1)) continue;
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

void Watcher::scene(pid_t parent) {
  platform::Platform& p = platform::current();
  // The monitor attributes the user's next clicks to what is on screen now.
  Activity::refresh();
  const auto list =
      p.windows.windowList(platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0);
  // Read as the workspace knows it now: the line is written from a timer of the very loop that
  // would bring newer news.
  const std::optional<platform::RunningApp> front = p.workspace.frontmostApplication();
  platform::Json line = {{"windows", windows(list, parent)},
                         {"front", front ? front->pid : 0},
                         {"locked", Background::locked()},
                         {"reduced", p.workspace.accessibilityDisplayShouldReduceMotion()},
                         {"input", hands()}};
  if (Activity::hasHistory()) line["activity"] = Activity::events();
  writeLine(p.out, line);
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
