#include "TestControl.h"

#include "SimulatedUi.h"

using tavrin::gesture::EventWindow;
using tavrin::gesture::ScrollEvent;
using tavrin::gesture::simulatedUi;

extern "C" {

int tavrin_gesture_test_scroll(const struct TavrinTestScroll* in) {
  ScrollEvent event;
  event.phase = in->phase;
  event.momentumPhase = in->momentum;
  event.deltaX = in->dx;
  event.deltaY = in->dy;
  event.preciseDeltas = in->precise != 0;
  event.timestamp = in->timestamp;
  event.x = in->x;
  event.y = in->y;
  if (in->hasWindow) {
    event.window = EventWindow{.number = in->window,
                               .contentX = in->contentX,
                               .contentY = in->contentY,
                               .contentHeight = in->contentHeight,
                               .contentFlipped = in->flipped != 0};
  }
  return simulatedUi().dispatch(event) ? 1 : 0;
}

size_t tavrin_gesture_test_monitor_count(void) {
  return simulatedUi().monitorCount();
}

}  // extern "C"
