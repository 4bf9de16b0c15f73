// Plain C entry points that steer the add-on's stand-in UI thread from a test. They are not part
// of the JavaScript interface: only a test's own native module reaches them, through the dynamic
// linker.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef TAVRIN_TEST_API
#define TAVRIN_TEST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct TavrinTestScroll {
  uint32_t phase;
  uint32_t momentum;
  double dx;
  double dy;
  int precise;
  double timestamp;  // seconds
  double x;          // location in the window, or on the screen without a window
  double y;
  int hasWindow;
  int64_t window;
  double contentX;  // content view frame in window coordinates, origin bottom left
  double contentY;
  double contentHeight;
  int flipped;
};

// Dispatches one scroll event on the UI thread: 1 when a monitor consumed it, 0 when it went on
// to the window.
TAVRIN_TEST_API int tavrin_gesture_test_scroll(const struct TavrinTestScroll* event);
// Local monitors in place.
TAVRIN_TEST_API size_t tavrin_gesture_test_monitor_count(void);

#ifdef __cplusplus
}
#endif
