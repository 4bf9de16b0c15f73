// The host application's local event monitors, as far as scroll-wheel events go.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tavrin::gesture {

// The window a scroll event was dispatched to.
struct EventWindow {
  int64_t number = 0;
  // Frame of the window's content view in window coordinates (origin at the bottom left).
  double contentX = 0;
  double contentY = 0;
  double contentHeight = 0;
  bool contentFlipped = false;
};

struct ScrollEvent {
  uint32_t phase = 0;          // 0 none, 1 began, 2 changed, 4 ended, 8 cancelled, 32 may begin
  uint32_t momentumPhase = 0;  // same values; 8 ended
  double deltaX = 0;
  double deltaY = 0;
  bool preciseDeltas = false;
  double timestamp = 0;  // seconds
  // Location in the window; in screen coordinates when the event has no window.
  double x = 0;
  double y = 0;
  std::optional<EventWindow> window;
};

struct Point {
  double x = 0;
  double y = 0;
};

inline constexpr uint64_t kScrollWheelMask = uint64_t{1} << 22;

class ScrollMonitor {
 public:
  using Token = uint64_t;
  // Runs on the host's UI thread for each matching event; true consumes the event.
  using Handler = std::function<bool(const ScrollEvent&)>;

  virtual ~ScrollMonitor() = default;

  // Adds a local monitor for the event types in `mask`: its token, or 0 when none was added.
  virtual Token addLocalMonitor(uint64_t mask, Handler handler) = 0;

  // Removes the monitor; once this returns its handler is not running and never runs again.
  virtual void removeMonitor(Token token) = 0;

  // `inWindow` converted into the window's content view: from the view's top when the view is
  // flipped, else from its bottom.
  virtual Point toContentView(const EventWindow& window, Point inWindow) = 0;
};

// The process's one instance.
ScrollMonitor& scrollMonitor();

}  // namespace tavrin::gesture
