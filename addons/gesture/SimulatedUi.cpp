#include "SimulatedUi.h"

#include <future>
#include <memory>

namespace tavrin::gesture {

void SimulatedUi::onUiThread(std::function<void()> task) {
  if (ui_.isCurrent()) {
    task();
    return;
  }
  // Owned by the queued task too, so that the UI thread never touches a promise the waiter has
  // already left behind.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> waiter = finished->get_future();
  ui_.post([&task, finished] {
    task();
    finished->set_value();
  });
  waiter.wait();
}

ScrollMonitor::Token SimulatedUi::addLocalMonitor(uint64_t mask, Handler handler) {
  Token token = 0;
  onUiThread([&] {
    token = ++lastToken_;
    monitors_.push_back(Monitor{token, mask, std::move(handler)});
  });
  return token;
}

void SimulatedUi::removeMonitor(Token token) {
  // Runs between two dispatches on the UI thread, so no handler is left running once it returns.
  onUiThread([&] { std::erase_if(monitors_, [&](const Monitor& m) { return m.token == token; }); });
}

Point SimulatedUi::toContentView(const EventWindow& window, Point inWindow) {
  double x = inWindow.x - window.contentX;
  double fromBottom = inWindow.y - window.contentY;
  return {x, window.contentFlipped ? window.contentHeight - fromBottom : fromBottom};
}

bool SimulatedUi::dispatch(const ScrollEvent& event) {
  bool consumed = false;
  onUiThread([&] {
    // Copies, so that a handler may add or remove monitors.
    std::vector<Monitor> current = monitors_;
    for (const auto& monitor : current) {
      if ((monitor.mask & kScrollWheelMask) && monitor.handler(event)) {
        consumed = true;
        break;
      }
    }
  });
  return consumed;
}

size_t SimulatedUi::monitorCount() {
  size_t count = 0;
  onUiThread([&] { count = monitors_.size(); });
  return count;
}

// Built once and never destroyed: the UI thread may be waiting on it when the process exits.
SimulatedUi& simulatedUi() {
  static SimulatedUi* ui = new SimulatedUi();
  return *ui;
}

ScrollMonitor& scrollMonitor() {
  return simulatedUi();
}

}  // namespace tavrin::gesture
