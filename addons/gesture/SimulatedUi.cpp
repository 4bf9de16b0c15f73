#include "SimulatedUi.h"

#include <future>
#include <memory>

namespace tavrin::gesture {

void SimulatedUi::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void SimulatedUi::onUiThread(std::function<void()> task) {
  // Owned by the queued task too, so that the UI thread never touches a promise the waiter has
  // already left behind.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> waiter = finished->get_future();
  bool onUi = false;
  {
    std::lock_guard lock(mu_);
    onUi = threadStarted_ && std::this_thread::get_id() == uiThread_;
  }
  if (onUi) {
    task();
    return;
  }
  {
    std::lock_guard lock(mu_);
    tasks_.push_back([&task, finished] {
      task();
      finished->set_value();
    });
    if (!threadStarted_) {
      // Never joined: like a host's UI thread it lasts as long as the process.
      std::thread ui([this] { run(); });
      uiThread_ = ui.get_id();
      ui.detach();
      threadStarted_ = true;
    }
  }
  wake_.notify_one();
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
