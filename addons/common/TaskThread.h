// A thread of its own that runs posted tasks in order, like the system queues and the host's UI
// thread that the add-ons' stand-ins play. Started on first use and, like them, lasting as long as
// the process: it is never joined.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrin {

class TaskThread {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(task));
      if (!started_) {
        std::thread thread([this] { run(); });
        id_ = thread.get_id();
        thread.detach();
        started_ = true;
      }
    }
    wake_.notify_one();
  }

  // Whether the caller is this thread.
  bool isCurrent() {
    std::lock_guard lock(mu_);
    return started_ && std::this_thread::get_id() == id_;
  }

 private:
  void run() {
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

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool started_ = false;
  std::thread::id id_;
};

}  // namespace tavrin
