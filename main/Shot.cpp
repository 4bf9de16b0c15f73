#include "main/Shot.h"

#include <cmath>

#include "main/AXAttr.h"
#include "platform/Platform.h"

namespace tavrin::Shot {

namespace {

// Window-server bounds and accessibility frames of one window may differ by rounding.
constexpr double SAME_BOUNDS = 2;

bool near(const std::optional<double>& bound, double frame) {
  return bound && std::fabs(*bound - frame) < SAME_BOUNDS;
}

}  // namespace

State& state() {
  static State s;
  return s;
}

std::optional<uint32_t> windowID(const platform::ax::Element& element) {
  platform::Platform& p = platform::current();
  // Zero is no window the server ever numbers.
  const platform::ax::Result<uint32_t> own = p.ax.windowNumber(element);
  if (own.ok() && own.value != 0) return own.value;

  const std::optional<pid_t> pid = AXAttr::pid(element);
  if (!pid) return std::nullopt;
  const std::optional<platform::ax::Rect> frame = AXAttr::frame(element);
  if (!frame) return std::nullopt;
  // Not only on-screen windows: a window on another desktop has a number too.
  for (const platform::WindowInfo& w : p.windows.windowList(platform::kWindowListExcludeDesktopElements, 0)) {
    if (w.ownerPid == pid && near(w.x, frame->origin.x) && near(w.y, frame->origin.y) &&
        near(w.width, frame->size.width) && near(w.height, frame->size.height)) {
      return w.number;
    }
  }
  return std::nullopt;
}

}  // namespace tavrin::Shot
