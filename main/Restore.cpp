#include "main/Restore.h"

#include <algorithm>
#include <string>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Restore {

namespace ax = platform::ax;

State& state() {
  static State s;
  return s;
}

namespace {

ax::Element applicationElement(pid_t pid) {
  platform::Platform& p = platform::current();
  const ax::Element app = p.ax.applicationElement(pid);
  p.ax.setMessagingTimeout(app, MESSAGING_TIMEOUT);
  return app;
}

}  // namespace

void capture() {
  State& s = state();
  if (s.snap) return;
  const pid_t pid = Actions::frontmost().value_or(0);
  std::optional<ax::Element> window;
  if (pid >= 1) {
    const ax::Element app = applicationElement(pid);
    window = AXAttr::element(app, "AXFocusedWindow");
    if (!window) window = AXAttr::element(app, "AXMainWindow");
  }
  s.snap = Snap{pid, window, {}, {}, Activity::serial()};
  const uint32_t number = window ? Shot::windowID(*window).value_or(0) : 0;
  InputTrace::mark("screen.capture." + std::to_string(pid) + ".window." + std::to_string(number));
}

void minimized(const ax::Element& window) {
  State& s = state();
  if (!s.snap) return;
  std::vector<ax::Element>& list = s.snap->minimized;
  if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
}

void hidden(pid_t pid) {
  State& s = state();
  if (!s.snap) return;
  std::vector<pid_t>& list = s.snap->hidden;
  if (std::find(list.begin(), list.end(), pid) == list.end()) list.push_back(pid);
}

platform::Json restore(bool stay) {
  State& s = state();
  if (!s.snap) return {{"restored", false}};
  const Snap snap = std::move(*s.snap);
  s.snap.reset();
  // The user who has used mouse or keyboard since the capture owns the screen now.
  const bool keep = snap.inputSerial < Activity::serial() || stay;
  InputTrace::mark("screen.restore." + std::to_string(snap.pid) + ".stay." + (keep ? "true" : "false"));
  if (keep) return {{"restored", true}, {"stayed", true}};
  platform::Platform& p = platform::current();
  for (const ax::Element& window : snap.minimized) {
    if (AXAttr::alive(window)) AXAttr::set(window, "AXMinimized", ax::Value(true));
  }
  for (pid_t pid : snap.hidden) {
    if (Targets::byPid(pid)) p.opening.hide(pid);
  }
  platform::Json reply = {{"restored", true}};
  const std::optional<platform::RunningApp> app = Targets::byPid(snap.pid);
  if (!app || app->terminated) return reply;
  reply["front"] = app->name.value_or("");
  std::optional<ax::Element> window = snap.window;
  if (window && !AXAttr::alive(*window)) window.reset();
  if (window) {
    AXAttr::set(*window, "AXMain", ax::Value(true));
    AXAttr::perform(*window, "AXRaise");
  }
  AXAttr::set(applicationElement(snap.pid), "AXFrontmost", ax::Value(true));
  if (!Actions::waitFront(snap.pid, Actions::FRONT_WAIT)) Actions::activate(snap.pid);
  try {
    if (Actions::waitPresented(snap.pid, window, Actions::PRESENT_WAIT, false)) return reply;
  } catch (const Fail&) {
    // Unguarded, the wait has nothing to fail with; whatever it is, the front did not come back.
  }
  reply["front"] = nullptr;
  reply["restored"] = false;
  return reply;
}

}  // namespace tavrin::Restore
