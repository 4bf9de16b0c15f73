// A drag on the shared screen: the left button pressed at one point of the target's window, moved
// in even steps and released at another, so that the application sees a real drag.
#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Fail.h"
#include "main/Guard.h"
#include "main/Pointer.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

namespace ax = platform::ax;
namespace input = platform::input;
using platform::Json;

namespace {

using platform::pause;

void postMouse(uint32_t type, ax::Point at) {
  Guard::post(platform::current().events.mouseEvent(source(), type, at, input::kLeftButton));
}

// A guard failure once the button is down lets it go where the pointer last was, so nothing stays
// held; the pointer is not put back: the user has it now.
void checkHolding(ax::Point at) {
  try {
    Guard::check();
  } catch (const Fail&) {
    postMouse(input::kLeftMouseUp, at);
    throw;
  }
}

}  // namespace

std::optional<ax::Point> pointer() {
  const std::optional<input::Event> event = platform::current().events.emptyEvent(source());
  if (!event) return std::nullopt;
  return event->location;
}

Json drag(const Target& target, const ax::Element& window, ax::Point from, ax::Point to) {
  const Snap before = snap(target, window, true);
  front(target, window, "drag", "");
  pause(0.150);
  const pid_t pid = Targets::app(target).running.pid;
  if (covered(from, pid)) {
    throw Fail("covered", "시작 자리를 다른 앱의 창이 덮고 있어 끌지 않았다 — app.shot 으로 다시 봐라");
  }
  const std::optional<ax::Point> saved = pointer();
  Guard::check();
  postMouse(input::kMouseMoved, from);
  pause(0.040);
  Guard::check();
  postMouse(input::kLeftMouseDown, from);
  pause(0.120);
  checkHolding(from);
  for (int i = 1; i <= DRAG_STEPS; ++i) {
    const double share = i * (1.0 / DRAG_STEPS);
    // The last step is the end itself: the sum can miss it by a rounding.
    const ax::Point p =
        i == DRAG_STEPS ? to : ax::Point{from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
    postMouse(input::kLeftMouseDragged, p);
    pause(0.018);
    if (i < DRAG_STEPS) checkHolding(p);
  }
  pause(0.120);
  postMouse(input::kLeftMouseUp, to);
  pause(0.060);
  if (saved) platform::current().events.warp(*saved);
  Pointer::verifying();
  Json result{{"via", "mouse"}};
  result.update(changes(before, snapAfter(target, window, before, true)));
  return result;
}

}  // namespace tavrin::Actions
