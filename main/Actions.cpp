#include "main/Actions.h"

#include <cmath>
#include <vector>

#include "main/AXAttr.h"
#include "main/Reader.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

namespace ax = platform::ax;

State& state() {
  static State s;
  return s;
}

std::string label(const ax::Element& element) {
  // The title, description and value come first, in the order they are taken.
  static constexpr std::string_view NAMES[] = {"AXTitle", "AXDescription", "AXValue", "AXRole", "AXSubrole"};
  const AXAttr::Values values = AXAttr::many(element, NAMES);
  // What a password field holds is never anybody's label.
  const bool hidden =
      Reader::secret(values, AXAttr::position(NAMES, "AXRole"), AXAttr::position(NAMES, "AXSubrole"));
  for (size_t i = 0; i < (hidden ? 2 : 3); ++i) {
    const AXAttr::Value* value = values[i];
    if (!value) continue;
    const std::string text = clean(AXAttr::text(*value));
    if (!text.empty()) return oneLine(text, LABEL_LIMIT);
  }
  return {};
}

std::optional<ax::Point> center(const ax::Element& element) {
  const std::optional<ax::Rect> frame = AXAttr::frame(element);
  if (!frame || !(frame->size.width > 0 && frame->size.height > 0)) return std::nullopt;
  const ax::Point middle{frame->origin.x + frame->size.width / 2, frame->origin.y + frame->size.height / 2};
  // Frames near the end of the number range add up past it; such a point aims nowhere.
  if (!std::isfinite(middle.x) || !std::isfinite(middle.y)) return std::nullopt;
  return middle;
}

std::optional<pid_t> frontPid() {
  platform::Platform& p = platform::current();
  p.runtime.mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = true});
  const std::optional<platform::RunningApp> front = p.workspace.frontmostApplication();
  if (front && !front->terminated) return front->pid;
  const std::optional<ax::Element> focused = AXAttr::element(p.ax.systemWideElement(), "AXFocusedApplication");
  if (!focused) return std::nullopt;
  return AXAttr::pid(*focused).value_or(0);
}

std::optional<pid_t> frontmost() {
  if (const std::optional<pid_t> pid = frontPid()) return pid;
  platform::Platform& p = platform::current();
  const pid_t self = p.process.pid();
  for (const platform::WindowInfo& w :
       p.windows.windowList(platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0)) {
    if (w.layer == 0 && w.ownerPid && *w.ownerPid > 0 && *w.ownerPid != self) return *w.ownerPid;
  }
  return std::nullopt;
}

}  // namespace tavrin::Actions
