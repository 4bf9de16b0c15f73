// Bringing an application forward for the screen path, and which application is in front.
#include <string>
#include <vector>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Guard.h"
#include "main/Restore.h"
#include "main/Screen.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

namespace ax = platform::ax;

namespace {

platform::Runtime& runtime() {
  return platform::current().runtime;
}

// The window is alive, numbered and in the on-screen list: on this desktop and not minimized.
bool presented(const ax::Element& window) {
  if (!AXAttr::alive(window)) return false;
  const std::optional<uint32_t> number = Shot::windowID(window);
  return number && Background::onScreen(*number);
}

// Already frontmost with the window main and on screen (or without a number to tell): raising it
// again would only flicker.
bool settled(pid_t pid, const ax::Element& window) {
  if (frontPid() != pid || AXAttr::boolValue(window, "AXMain") != true) return false;
  const std::optional<uint32_t> number = Shot::windowID(window);
  return !number || Background::onScreen(*number);
}

void raise(const ax::Element& window) {
  AXAttr::set(window, "AXMain", ax::Value(true));
  AXAttr::perform(window, "AXRaise");
}

// The last means: the system's open tool, with an argument list and never a shell, so the
// request's bundle identifier is one argument whatever it holds.
void openTool(const Target& target, const platform::RunningApp& app) {
  const std::vector<std::string> arguments =
      app.bundlePath ? std::vector<std::string>{"-a", *app.bundlePath} : std::vector<std::string>{"-b", target.bundle};
  // A tool that does not start leaves the presentation wait to decide.
  platform::current().opening.run(std::string(OPEN_TOOL), arguments);
}

}  // namespace

bool activate(pid_t pid) {
  // Before 14 the front must be taken from the active application explicitly.
  const uint32_t options =
      platform::current().process.osVersion().majorVersion >= 14 ? 0 : platform::kActivateIgnoringOtherApps;
  return platform::current().opening.activate(pid, options);
}

void front(const Target& target, const std::optional<ax::Element>& window, std::string_view need,
           std::string_view resume) {
  Screen::enter(need, resume);
  const Targets::App app = Targets::app(target);
  const pid_t pid = app.running.pid;
  platform::Platform& p = platform::current();
  if (app.running.hidden) {
    Restore::hidden(pid);
    p.opening.unhide(pid);
  }
  if (window) {
    Screen::aim(window);
    if (AXAttr::boolValue(*window, "AXMinimized") == true) {
      Restore::minimized(*window);
      AXAttr::set(*window, "AXMinimized", ax::Value(false));
      raise(*window);
    } else if (!settled(pid, *window)) {
      raise(*window);
    }
  }
  if (frontPid() != pid) {
    AXAttr::set(app.element, "AXFrontmost", ax::Value(true));
    if (!waitFront(pid, FRONT_WAIT)) {
      activate(pid);
      if (!waitFront(pid, FRONT_WAIT)) openTool(target, app.running);
    }
  }
  const std::optional<ax::Element> subject = window ? window : AXAttr::element(app.element, "AXMainWindow");
  if (!waitPresented(pid, subject, PRESENT_WAIT, true)) {
    throw Fail("screen_not_ready",
               "앱 활성화·데스크톱 전환 뒤 대상 창이 준비되지 않아 입력하지 않았다 — 창 상태를 다시 확인해라",
               {{"delivery", ControlPolicy::NOT_SENT}});
  }
}

std::optional<FrontWindow> frontWindow() {
  const std::optional<pid_t> pid = Background::frontmost();
  if (!pid) return std::nullopt;
  const std::optional<platform::RunningApp> app = Targets::byPid(*pid);
  if (!app) return std::nullopt;
  FrontWindow front{*pid, app->name.value_or(app->bundleId.value_or("")), app->bundleId.value_or(""), 0, ""};
  for (const platform::WindowInfo& w : platform::current().windows.windowList(
           platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0)) {
    if (w.ownerPid != *pid || w.layer != 0) continue;
    front.id = w.number.value_or(0);
    front.title = w.name.value_or("");
    break;
  }
  return front;
}

bool waitFront(pid_t pid, double timeout) {
  const double deadline = runtime().uptime() + timeout;
  do {
    if (frontPid() == pid) return true;
    runtime().sleep(FRONT_POLL);
  } while (runtime().uptime() < deadline);
  return frontPid() == pid;
}

bool waitPresented(pid_t pid, const std::optional<ax::Element>& window, double timeout, bool guarded) {
  const double deadline = runtime().uptime() + timeout;
  // Since when the application has been in front with the window shown and still, if it has.
  bool stable = false;
  double stableSince = 0;
  std::optional<ax::Rect> previous;
  do {
    if (guarded) Guard::check();
    std::optional<ax::Rect> frame;
    bool shown = true;
    if (window) {
      frame = AXAttr::frame(*window);
      shown = presented(*window);
    }
    if (frontPid() == pid && shown) {
      if (!stable || frame != previous) stableSince = runtime().uptime();
      stable = true;
      if (Activity::age(stableSince) >= PRESENT_STILL) return true;
    } else {
      stable = false;
    }
    previous = frame;
    runtime().sleep(FRONT_POLL);
  } while (runtime().uptime() < deadline);
  return false;
}

}  // namespace tavrin::Actions
