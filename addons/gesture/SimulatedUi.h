// Stand-in for the host's UI thread and its event monitors: a thread of its own that runs the
// monitors for scroll events a test hands it, as a host dispatches its own events.
#pragma once

#include <functional>
#include <vector>

#include "ScrollMonitor.h"
#include "common/TaskThread.h"

namespace tavrin::gesture {

class SimulatedUi final : public ScrollMonitor {
 public:
  Token addLocalMonitor(uint64_t mask, Handler handler) override;
  void removeMonitor(Token token) override;
  Point toContentView(const EventWindow& window, Point inWindow) override;

  // Dispatches `event` on the UI thread and waits for the monitors' verdict: true when one of
  // them consumed it.
  bool dispatch(const ScrollEvent& event);
  size_t monitorCount();

 private:
  struct Monitor {
    Token token;
    uint64_t mask;
    Handler handler;
  };
  // Runs `task` on the UI thread and returns when it has finished.
  void onUiThread(std::function<void()> task);

  TaskThread ui_;
  // Touched only on the UI thread.
  std::vector<Monitor> monitors_;
  Token lastToken_ = 0;
};

SimulatedUi& simulatedUi();

}  // namespace tavrin::gesture
