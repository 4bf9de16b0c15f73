// A value given once by another thread, and the wait for it: how a blocking call waits for an
// answer that arrives through a callback.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tavrin {

template <typename T>
class OneShot {
 public:
  // The callback that gives the value. It shares the state, so the giving thread may still be
  // inside it when the waiter wakes and leaves.
  std::function<void(T)> giver() const {
    return [state = state_](T value) {
      std::lock_guard lock(state->mu);
      state->value = std::move(value);
      state->given.notify_one();
    };
  }

  // Blocks until the value has been given, then returns it.
  T wait() {
    std::unique_lock lock(state_->mu);
    state_->given.wait(lock, [&] { return state_->value.has_value(); });
    return std::move(*state_->value);
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable given;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavrin
