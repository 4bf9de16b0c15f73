#include "main/Activity.h"

#include <algorithm>
#include <cmath>

#include "main/AXAttr.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Locked.h"
#include "main/Guard.h"
#include "main/Pointer.h"
#include "main/Screen.h"
#include "main/Shot.h"
#include "platform/Platform.h"

namespace tavrin::Activity {

namespace input = platform::input;

State& state() {
  static State s;
  return s;
}

namespace {

double uptime() {
  return platform::current().runtime.uptime();
}

constexpr uint64_t kTapMask = input::maskOf(
    {input::kKeyDown, input::kLeftMouseDown, input::kRightMouseDown, input::kOtherMouseDown, input::kScrollWheel});

// The user's input types whose idle times stand in for a missing tap.
constexpr uint32_t kIdleTypes[] = {input::kKeyDown, input::kLeftMouseDown, input::kRightMouseDown,
                                   input::kOtherMouseDown, input::kScrollWheel};

bool matches(const Entry& e, pid_t pid, std::optional<uint32_t> window, bool appWide, pid_t front) {
  if (!(e.pid == pid || (e.pid == 0 && pid == front))) return false;
  return !e.window || appWide || !window || *e.window == *window;
}

// The newest entry on the target; the caller holds the lock.
std::optional<Entry> newestMatching(const State& s, pid_t pid, std::optional<uint32_t> window, bool appWide) {
  for (auto it = s.entries.rbegin(); it != s.entries.rend(); ++it) {
    if (matches(*it, pid, window, appWide, s.front)) return *it;
  }
  return std::nullopt;
}

std::string observedKey(pid_t pid, std::optional<uint32_t> window) {
  return std::to_string(pid) + ":" + std::to_string(window.value_or(0));
}

Fail userActivity() {
  return Fail("user_activity",
              "사용자가 이 대상에 입력했다 — 2초간 입력이 쉰 뒤 app.read로 최신 내용·선택·포커스를 확인해라. "
              "다른 앱의 입력은 기다리지 않는다",
              {{"delivery", ControlPolicy::state().delivery}});
}

// The process id of an event's target field; 0 when the system did not fill it.
pid_t targetPid(const input::Event& event) {
  const int64_t p = event.integer(input::kTargetPid);
  return p > 0 && p <= INT32_MAX ? pid_t(p) : 0;
}

// Runs on the monitor's own thread for the life of the process.
void listen() {
  platform::Platform& p = platform::current();
  platform::RunLoop& loop = p.runtime.currentLoop();
  std::unique_ptr<input::Tap> tap;
  tap = p.taps.createSessionTap(input::TapMode::kListenOnly, kTapMask, loop,
                                [&tap](uint32_t type, const input::Event& event) {
                                  if (type == input::kTapDisabledByTimeout || type == input::kTapDisabledByUserInput) {
                                    const double now = uptime();
                                    {
                                      Locked held(state().lock);
                                      state().listeningSince = now;
                                    }
                                    if (tap) tap->enable(true);
                                  } else {
                                    record(type, event);
                                  }
                                  return true;
                                });
  // Without the permission there is no tap: the guard falls back to the system's idle times.
  if (!tap) return;
  const double now = uptime();
  {
    Locked held(state().lock);
    state().available = true;
    state().listeningSince = now;
  }
  for (;;) loop.runOnce({.seconds = platform::kForever, .returnAfterSourceHandled = false});
}

}  // namespace

void start() {
  State& s = state();
  if (s.started) return;
  s.started = true;
  platform::Platform& p = platform::current();
  s.lock = p.runtime.mutex("Activity.lock");
  refresh();
  s.thread = p.runtime.spawn("tavrin-activity", listen);
}

void refresh() {
  platform::Platform& p = platform::current();
  const std::optional<platform::RunningApp> app = p.workspace.frontmostApplication();
  refresh(p.windows.windowList(platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0),
          app ? app->pid : 0);
}

void refresh(const std::vector<platform::WindowInfo>& list, pid_t front) {
  platform::Platform& p = platform::current();
  std::vector<SampledWindow> windows;
  windows.reserve(list.size());
  for (const platform::WindowInfo& w : list) {
    if (w.layer != 0 || !w.ownerPid || !w.number || !w.x || !w.y || !w.width || !w.height) continue;
    windows.push_back({*w.ownerPid, *w.number, {{*w.x, *w.y}, {*w.width, *w.height}}});
  }
  std::optional<uint32_t> focused;
  if (front > 0) {
    if (auto window = AXAttr::element(p.ax.applicationElement(front), "AXFocusedWindow")) {
      focused = Shot::windowID(*window);
    }
  }
  const double now = uptime();
  Locked held(state().lock);
  State& s = state();
  s.windows = std::move(windows);
  s.front = front;
  s.focused = focused;
  s.sampled = now;
}

void record(uint32_t type, const input::Event& event) {
  if (event.integer(input::kSourceUserData) == Guard::MARK) return;
  const double now = uptime();
  const Kind kind = type == input::kKeyDown ? Kind::kKey : type == input::kScrollWheel ? Kind::kScroll : Kind::kClick;
  const pid_t p = targetPid(event);
  Locked held(state().lock);
  State& s = state();
  const bool fresh = s.sampled && age(*s.sampled) < SAMPLE_SECONDS;
  pid_t pid = 0;
  std::optional<uint32_t> window;
  const SampledWindow* under = nullptr;
  if (kind != Kind::kKey && fresh) {
    for (const SampledWindow& w : s.windows) {
      if (Pointer::contains(w.bounds, event.location)) {
        under = &w;
        break;
      }
    }
  }
  if (under) {
    pid = p > 0 ? p : under->pid;
    if (pid == under->pid) window = under->number;
  } else if (p > 0) {
    pid = p;
    if (kind == Kind::kKey && fresh && pid == s.front) window = s.focused;
  } else if (fresh) {
    pid = s.front;
    if (kind == Kind::kKey) window = s.focused;
  }
  const bool shortcut = kind == Kind::kKey && (event.flags & (input::kCommand | input::kControl)) != 0;
  s.serial += 1;
  s.entries.push_back({s.serial, now, pid, window, kind, shortcut, event.location});
  while (s.entries.size() > MAX_ENTRIES) s.entries.pop_front();
}

void note(pid_t pid, const ax::Element& window) {
  State& s = state();
  const std::optional<uint32_t> number = Shot::windowID(window);
  int64_t newest = 0;
  {
    Locked held(state().lock);
    for (auto it = s.entries.rbegin(); it != s.entries.rend(); ++it) {
      if (it->pid == pid || (it->pid == 0 && pid == s.front)) {
        newest = it->serial;
        break;
      }
    }
  }
  // Input that arrived while the read ran was not seen by it.
  const int64_t seen = std::min(newest, ControlPolicy::state().readStart);
  s.observed[observedKey(pid, number)] = seen;
  s.observed[observedKey(pid, std::nullopt)] = seen;
  if (!number) return;
  const std::optional<ax::Rect> frame = AXAttr::frame(window);
  if (!frame) return;
  const std::optional<ax::Element> close = AXAttr::element(window, "AXCloseButton");
  if (!close) return;
  const std::optional<ax::Rect> button = AXAttr::frame(*close);
  if (!button || button->origin.y + button->size.height / 2 >= frame->origin.y + 60) return;
  const ax::Rect strip{{frame->origin.x + 80, frame->origin.y},
                       {std::max(0.0, frame->size.width - 90),
                        button->origin.y + button->size.height + 6 - frame->origin.y}};
  // A close button above the window's top leaves no strip to drag by.
  if (strip.size.height <= 0) return;
  s.positions[*number] = {window, *frame, strip};
  s.moved.erase(*number);
  if (s.positions.size() >= POSITIONS_PRUNE) {
    std::erase_if(s.positions, [](const auto& kv) { return !AXAttr::alive(kv.second.element); });
  }
}

namespace {

// The title-bar drag exemption: the user's only input on the process since the read was a press
// in the window's title bar that moved it without resizing it, and the button is up again. The
// drag then counts as seen and the window's remembered place follows it.
void exemptTitleBarDrag(pid_t pid, uint32_t window, const Entry& last, int64_t& seen) {
  State& s = state();
  if (last.kind != Kind::kClick || last.window != window) return;
  auto at = s.positions.find(window);
  if (at == s.positions.end() || !Pointer::contains(at->second.titlebar, last.point)) return;
  if (holding(pid, window, false)) return;
  const ObservedWindow before = at->second;
  const std::optional<ax::Rect> now = AXAttr::frame(before.element);
  if (!now || now->size != before.frame.size || now->origin == before.frame.origin) return;
  {
    Locked held(state().lock);
    for (const Entry& e : s.entries) {
      if (e.serial > seen && e.pid == pid && e.serial != last.serial) return;
    }
  }
  s.observed[observedKey(pid, window)] = last.serial;
  s.moved[window] = last.serial;
  ax::Rect strip = before.titlebar;
  strip.origin.x += now->origin.x - before.frame.origin.x;
  strip.origin.y += now->origin.y - before.frame.origin.y;
  at->second = {before.element, *now, strip};
  seen = last.serial;
}

}  // namespace

void check(pid_t pid, std::optional<uint32_t> window, bool appWide) {
  if (Screen::state().entered) {
    Guard::check();
    return;
  }
  State& s = state();
  std::optional<Entry> last;
  {
    Locked held(state().lock);
    last = newestMatching(s, pid, window, appWide);
  }
  int64_t seen = 0;
  if (auto it = s.observed.find(observedKey(pid, window)); it != s.observed.end()) seen = it->second;
  if (window && last && seen < last->serial) exemptTitleBarDrag(pid, *window, *last, seen);
  if (!rested(pid, window, appWide)) throw userActivity();
  if (last && seen < last->serial) throw userActivity();
}

bool rested(pid_t pid, std::optional<uint32_t> window, bool appWide) {
  State& s = state();
  std::optional<Entry> last;
  bool available = false;
  double listeningSince = 0;
  {
    Locked held(state().lock);
    last = newestMatching(s, pid, window, appWide);
    available = s.available;
    listeningSince = s.listeningSince;
  }
  if (last) {
    if (age(last->at) >= REST_SECONDS) return !holding(pid, window, appWide);
    if (!window) return false;
    auto moved = s.moved.find(*window);
    if (moved != s.moved.end() && moved->second == last->serial) return !holding(pid, window, appWide);
    return false;
  }
  if (available && age(listeningSince) >= REST_SECONDS) return true;
  // No history to go by: only input on the frontmost application can be the user's on the target.
  const std::optional<pid_t> front = Background::frontmost();
  if (!front || *front != pid) return true;
  input::State& devices = platform::current().inputState;
  for (uint32_t type : kIdleTypes) {
    if (devices.secondsSinceLastEvent(input::SourceState::kHidSystem, type) < REST_SECONDS) return false;
  }
  return true;
}

bool holding(pid_t pid, std::optional<uint32_t> window, bool appWide) {
  if (!Pointer::handsNow().down) return false;
  State& s = state();
  std::optional<Entry> click;
  pid_t front = 0;
  {
    Locked held(state().lock);
    for (auto it = s.entries.rbegin(); it != s.entries.rend(); ++it) {
      if (it->kind == Kind::kClick) {
        click = *it;
        break;
      }
    }
    front = s.front;
  }
  if (!click) return front == pid;
  if (click->pid != pid && !(click->pid == 0 && front == pid)) return false;
  if (!appWide && click->window && window) return *click->window == *window;
  return true;
}

bool hasHistory() {
  bool available = false;
  double since = 0;
  {
    Locked held(state().lock);
    available = state().available;
    since = state().listeningSince;
  }
  return available && age(since) >= REST_SECONDS;
}

std::string_view kindName(Kind kind) {
  return kind == Kind::kKey ? "key" : kind == Kind::kScroll ? "scroll" : "click";
}

void entries(std::vector<Entry>& into) {
  into.clear();
  Locked held(state().lock);
  into.assign(state().entries.begin(), state().entries.end());
}

platform::Json events() {
  platform::Json list = platform::Json::array();
  std::vector<Entry> all;
  entries(all);
  for (const Entry& e : all) {
    platform::Json entry = {{"kind", kindName(e.kind)}, {"pid", e.pid}, {"serial", e.serial}};
    if (e.window) entry["window"] = *e.window;
    list.push_back(std::move(entry));
  }
  return list;
}

bool switched(int64_t since) {
  Locked held(state().lock);
  for (const Entry& e : state().entries) {
    if (e.serial > since && e.shortcut) return true;
  }
  return false;
}

double age(double then) {
  const double now = uptime();
  return double(std::llround(now * 1e9) - std::llround(then * 1e9)) / 1e9;
}

int64_t serial() {
  Locked held(state().lock);
  return state().serial;
}

}  // namespace tavrin::Activity
