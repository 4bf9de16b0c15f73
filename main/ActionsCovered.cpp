// The cover test of a screen-path click: whether another application's window lies over the point.
#include "main/AXAttr.h"
#include "main/Actions.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

namespace ax = platform::ax;

bool covered(ax::Point point, pid_t pid) {
  platform::Platform& p = platform::current();
  const ax::Result<ax::Element> hit = p.ax.elementAtPosition(p.ax.systemWideElement(), float(point.x), float(point.y));
  if (!hit.ok()) return false;
  const std::optional<pid_t> owner = AXAttr::pid(hit.value);
  if (!owner) return false;
  // The host's own overlays (its pointer display) lie over the target on purpose.
  return *owner != pid && *owner != p.process.parentPid();
}

}  // namespace tavrin::Actions
