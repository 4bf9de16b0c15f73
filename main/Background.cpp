#include "main/Background.h"

#include <vector>

#include "main/AXAttr.h"
#include "main/Activity.h"
#include "main/ControlPolicy.h"
#include "main/Encode.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/Invocation.h"
#include "main/Pointer.h"
#include "main/Reader.h"
#include "main/Request.h"
#include "main/Screen.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Background {

namespace ax = platform::ax;
namespace input = platform::input;
using platform::Json;

namespace {

std::vector<platform::WindowInfo> onScreenList() {
  return platform::current().windows.windowList(
      platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0);
}

using platform::pause;

Json frameJson(const ax::Rect& r) {
  return Json::array({r.origin.x, r.origin.y, r.size.width, r.size.height});
}

Json sortedPids(const std::set<pid_t>& pids) {
  Json list = Json::array();
  for (pid_t pid : pids) list.push_back(pid);
  return list;
}

bool focusedWindowIs(const ax::Element& app, const ax::Element& win) {
  return AXAttr::element(app, "AXFocusedWindow") == win;
}

// Where a click gives the window key focus inside its own application: its activation point, else
// the middle of a title bar that holds its close button.
std::optional<ax::Point> focusPoint(const ax::Element& win, const ax::Rect& frame) {
  if (const std::optional<ax::Value> value = AXAttr::get(win, "AXActivationPoint")) {
    if (const ax::Point* point = value->get<ax::Point>(); point && Pointer::contains(frame, *point)) return *point;
  }
  if (const std::optional<ax::Element> close = AXAttr::element(win, "AXCloseButton")) {
    if (const std::optional<ax::Rect> button = AXAttr::frame(*close)) {
      const double middle = button->origin.y + button->size.height / 2;
      if (middle - frame.origin.y < 60) return ax::Point{frame.origin.x + frame.size.width / 2, middle};
    }
  }
  return std::nullopt;
}

// Gives the context's window key focus in its own application by a click there, else by the
// private focus event.
bool focusClick() {
  const Context& c = *state().context;
  const std::optional<ax::Point> point = focusPoint(c.win, c.frame);
  if (!point) {
    end();
    return ControlPolicy::unavailable("key_window_unaddressable");
  }
  post(mouseEvent(input::kMouseMoved, 0, *point));
  pause(Timing::move);
  const input::Event down = mouseEvent(input::kLeftMouseDown, 1, *point);
  const input::Event up = mouseEvent(input::kLeftMouseUp, 1, *point);
  post(down);
  pause(Timing::down);
  post(up);
  pause(Timing::click);
  pause(Timing::activation);
  const Context& after = *state().context;
  if (focusedWindowIs(after.app, after.win)) return true;
  check();
  const std::optional<input::Event> focus = platform::current().events.applicationEvent(
      input::kWindowFocus, {0, 0}, 0, 0, 0, input::kFocus, 0, 0);
  if (!focus) {
    end();
    return ControlPolicy::unavailable("pid_focus_unavailable");
  }
  state().privateFocus.insert(after.pid);
  post(focus);
  pause(Timing::activation);
  const Context& last = *state().context;
  if (focusedWindowIs(last.app, last.win)) return true;
  end();
  return ControlPolicy::unavailable("pid_focus_unsupported");
}

}  // namespace

bool hasWindowLocation() {
  State& s = state();
  if (!s.windowLocation) s.windowLocation = platform::current().events.hasWindowLocationSetter();
  return *s.windowLocation;
}

State& state() {
  static State s;
  return s;
}

void begin(const Json& request) {
  State& s = state();
  s.context.reset();
  s.sent = false;
  s.disabled = flag(request, "secret") || flag(request, "secure");
  auto id = request.find("id");
  s.requestID = id != request.end() ? *id : Json(nullptr);
}

bool prepare(const Target& target, const ax::Element& win, std::string_view via, bool focus, bool activate) {
  ControlPolicy::requireUndelivered();
  if (Screen::state().entered) return false;
  if (Screen::state().grant) {
    if (const std::optional<std::string> reason = str(ControlPolicy::state().request, "screenReason")) {
      return ControlPolicy::unavailable(*reason);
    }
  }
  State& s = state();
  if (s.disabled) return ControlPolicy::unavailable("secure_pid_unsupported");
  if (!hasWindowLocation()) return ControlPolicy::unavailable("pid_api_unavailable");
  if (locked()) ControlPolicy::stale("화면이 잠겨 있다");
  const Targets::App app = Targets::app(target);
  const pid_t pid = app.running.pid;
  const bool appWide = focus || activate;
  const std::optional<uint32_t> number = Shot::windowID(win);
  Pointer::state().scopedWindow = number;
  Pointer::state().appWide = appWide;
  Activity::check(pid, number, appWide);
  if (number && onOtherDesktop(pid, win, *number)) return ControlPolicy::unavailable("target_on_other_desktop");

  const std::optional<pid_t> front = frontmost();
  const std::optional<platform::RunningApp> running = Targets::byPid(pid);
  const std::optional<ax::Rect> frame = AXAttr::frame(win);
  if (!front || !running || running->hidden || AXAttr::boolValue(win, "AXMinimized") == true || !number ||
      !onScreen(*number) || !frame || !(frame->size.width > 0) || !(frame->size.height > 0)) {
    ControlPolicy::stale("대상 창이 숨겨지거나 이동·닫힘으로 바뀌었다");
  }
  if (*front == pid && !Pointer::allowsForeground(pid)) {
    if (Pointer::enabled()) {
      throw Fail("user_activity",
                 "대상 앱의 사용자 변경을 확인해야 한다. 실제 마우스로 전환하지 않았다 — app.read로 최신 창을 확인하고 "
                 "이어가라",
                 {{"uncertain", false}, {"delivery", ControlPolicy::NOT_SENT}});
    }
    if (!Activity::rested(pid, number, appWide)) {
      throw Fail("user_activity", "대상 앱의 입력이 쉬기를 기다린 뒤 app.read로 다시 확인해라",
                 {{"delivery", ControlPolicy::NOT_SENT}});
    }
  }

  s.context = Context{.target = target,
                      .pid = pid,
                      .app = app.element,
                      .win = win,
                      .id = *number,
                      .frame = *frame,
                      .via = std::string(via),
                      .input = Pointer::hands(),
                      .windows = windowIDs(pid),
                      .appWide = appWide};
  progress("start");

  const bool focused = focusedWindowIs(app.element, win) && AXAttr::boolValue(win, "AXFocused") == true;
  if (*front != pid) {
    if (activate || (focus && !focused)) {
      activation();
    } else {
      return true;
    }
  }
  if (focus && !focused) return focusClick();
  return true;
}

void activation() {
  check();
  State& s = state();
  if (!s.context) return;
  s.fakeActive.insert(s.context->pid);
  progress("active");
  post(platform::current().events.applicationEvent(input::kApplicationKitDefined, {0, 0},
                                                     input::kControl | input::kOption, 0, s.context->id,
                                                     input::kActivated, 0, 0));
  pause(Timing::activation);
}

void end() {
  releaseHeld();
  State& s = state();
  reset(std::vector<pid_t>(s.fakeActive.begin(), s.fakeActive.end()), s.privateFocus);
  s.fakeActive.clear();
  s.privateFocus.clear();
  if (s.context) progress("end");
  s.context.reset();
}

std::vector<pid_t> reset(const std::vector<pid_t>& pids, const std::optional<std::set<pid_t>>& privatePids) {
  if (pids.empty()) return {};
  platform::Platform& p = platform::current();
  const pid_t own = p.process.pid();
  std::vector<pid_t> sent;
  // Ascending: the order the reply lists them in does not depend on how the host listed them.
  for (pid_t pid : std::set<pid_t>(pids.begin(), pids.end())) {
    if (pid <= 0 || pid == own) continue;
    // A process that has quit may still be listed; there is nothing left in it to deactivate.
    const std::optional<platform::RunningApp> app = Targets::byPid(pid);
    if (!app || app->terminated) continue;
    const std::optional<pid_t> front = frontmost();
    // The process in front really is active and is left alone.
    if (!front || *front == pid) continue;
    auto stamped = [&](input::Event event) {
      stamp(event);
      p.events.postToProcess(pid, event);
    };
    if (!privatePids || privatePids->contains(pid)) {
      if (const auto focusReset = p.events.applicationEvent(input::kWindowFocus, {0, 0}, 0, 0, 0,
                                                            input::kFocusReset, 0, 0)) {
        stamped(*focusReset);
      }
    }
    const auto deactivation = p.events.applicationEvent(input::kApplicationKitDefined, {0, 0}, 0, 0, 0,
                                                        input::kDeactivated, 0, 0);
    if (!deactivation) continue;
    stamped(*deactivation);
    sent.push_back(pid);
  }
  if (!sent.empty()) pause(Timing::activation);
  return sent;
}

void progress(std::string_view phase) {
  const State& s = state();
  if (s.requestID.is_null() || Invocation::once()) return;
  Json line = {{"id", s.requestID},
               {"event", "background"},
               {"phase", phase},
               {"fakeActive", sortedPids(s.fakeActive)},
               {"linger", Timing::borderMs}};
  if (s.context) {
    line["frame"] = frameJson(s.context->frame);
    line["via"] = s.context->via;
  }
  writeLine(platform::current().out, line);
}

void finish(Json& reply) {
  releaseHeld();
  State& s = state();
  if (!s.context) return;
  const Context& c = *s.context;
  Json windows = Json::array();
  Reader::Refs& refs = Reader::refs(c.target);
  for (const ax::Element& w : Targets::windows(c.app)) {
    windows.push_back({{"title", AXAttr::string(w, "AXTitle").value_or("")}, {"ref", refs.id(w)}});
  }
  reply["windows"] = std::move(windows);
  if (!reply.contains("menus")) reply["menus"] = menus(c.app, {});
  reset(std::vector<pid_t>(s.fakeActive.begin(), s.fakeActive.end()), s.privateFocus);
  s.fakeActive.clear();
  s.privateFocus.clear();
  reply["fakeActive"] = Json::array();
  reply["via"] = c.via;
  reply["frame"] = frameJson(c.frame);
  progress("end");
  s.context.reset();
}

bool locked() {
  const std::optional<platform::SessionInfo> session = platform::current().windows.session();
  // Without a session nobody is at the screen to see what the program does.
  if (!session) return true;
  if (session->screenIsLocked == true) return true;
  if (session->onConsole) return !*session->onConsole;
  return false;
}

bool onScreen(uint32_t number) {
  for (const platform::WindowInfo& w : onScreenList()) {
    if (w.number == number) return true;
  }
  return false;
}

bool onOtherDesktop(pid_t pid, const platform::ax::Element& window, uint32_t number) {
  if (!AXAttr::alive(window)) return false;
  const std::optional<platform::RunningApp> app = Targets::byPid(pid);
  if (!app || app->hidden) return false;
  if (AXAttr::boolValue(window, "AXMinimized") == true) return false;
  if (onScreen(number)) return false;
  const auto list = platform::current().windows.windowList(
      platform::kWindowListIncludingWindow | platform::kWindowListExcludeDesktopElements, number);
  for (const platform::WindowInfo& w : list) {
    if (w.number == number && w.ownerPid == pid) return true;
  }
  return false;
}

std::set<uint32_t> windowIDs(pid_t pid) {
  std::set<uint32_t> numbers;
  for (const platform::WindowInfo& w : onScreenList()) {
    if (w.number && w.ownerPid == pid && w.layer == 0) numbers.insert(*w.number);
  }
  return numbers;
}

std::optional<pid_t> frontmost() {
  platform::Platform& p = platform::current();
  p.runtime.mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = true});
  const std::optional<platform::RunningApp> front = p.workspace.frontmostApplication();
  if (!front) return std::nullopt;
  return front->pid;
}

}  // namespace tavrin::Background

namespace tavrin::Background {

void check() {
  Sharing::check();
  State& s = state();
  if (!s.context) throw Fail("failed", "배경 입력의 창이 없다");
  const pid_t pid = s.context->pid;
  Activity::check(pid, s.context->id, s.context->appWide);
  if (Pointer::enabled() && s.sent) {
    platform::Runtime& runtime = platform::current().runtime;
    if (frontmost() == pid && !Pointer::allowsForeground(pid)) {
      // The target may have come to front by itself, opening a window of its own in answer to the
      // click; that is told apart from the user's switch by the user's hands staying still.
      const double deadline = runtime.uptime() + 0.3;
      const Json& before = s.context->input;
      auto differs = [&](const Json& now, const char* key) {
        const bool had = before.contains(key), has = now.contains(key);
        return had != has || (had && before[key] != now[key]);
      };
      for (;;) {
        Json hands = Pointer::hands();
        if (hands.value("down", false) || differs(hands, "keys") || differs(hands, "clicks")) break;
        bool opened = false;
        for (uint32_t number : windowIDs(pid)) opened = opened || !s.context->windows.contains(number);
        if (opened) {
          hands["pid"] = pid;
          Pointer::state().foreground = std::move(hands);
          break;
        }
        pause(0.020);
        if (runtime.uptime() >= deadline) break;
        const std::optional<pid_t> front = frontmost();
        if (!front || *front != pid || locked()) break;
      }
    }
  }
  const std::optional<pid_t> front = frontmost();
  if (!front || (*front == pid && !Pointer::allowsForeground(pid))) {
    throw Fail("user_switched",
               "사용자가 대상 앱으로 옮겨 배경 입력을 멈췄다. 일부 입력이 갔을 수 있다 — 다시 보내지 말고 app.read 로 "
               "확인해라",
               {{"uncertain", s.sent}});
  }
  const Context& c = *s.context;
  if (!locked() && AXAttr::alive(c.win) && Shot::windowID(c.win) == c.id && AXAttr::frame(c.win) == c.frame) {
    requireCurrentDesktop(pid, c.win, c.id);
    return;
  }
  throw Fail("window_changed",
             "창이 이동 · 닫힘 · 잠금으로 바뀌어 배경 입력을 멈췄다. 다시 보내지 말고 app.read 로 확인해라",
             {{"uncertain", s.sent}});
}

void requireCurrentDesktop(pid_t pid, const ax::Element& win, uint32_t number) {
  if (onScreen(number)) return;
  if (onOtherDesktop(pid, win, number) && ControlPolicy::state().delivery == ControlPolicy::NOT_SENT) {
    end();
    ControlPolicy::unavailable("target_on_other_desktop");
    Screen::enter("mouse", "");
  }
  throw Fail("window_changed",
             "대상 창이 현재 데스크톱에 보이지 않아 배경 입력을 멈췄다 — 닫혔다고 단정하지 말고 창 상태를 다시 확인해라",
             {{"delivery", ControlPolicy::state().delivery}});
}

void relocate(const ax::Element& win, const ax::Rect& frame) {
  State& s = state();
  if (s.context && s.context->win == win) s.context->frame = frame;
}

}  // namespace tavrin::Background
