#include "main/Background.h"

#include <vector>

#include "main/AXAttr.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Background {

namespace {

std::vector<platform::WindowInfo> onScreenList() {
  return platform::current().windows.windowList(
      platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0);
}

}  // namespace

State& state() {
  static State s;
  return s;
}

void begin(const platform::Json& request) {
  state() = State{};
}

void end() {
  state() = State{};
}

// Nothing is posted in the background yet, so there is nothing to report.
void finish(platform::Json& reply) {}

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
