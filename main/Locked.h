// Holds a lock of the program's own while it exists. A lock not made yet guards nothing: until it
// is made, no other thread shares what it guards.
#pragma once

#include <memory>

#include "platform/Runtime.h"

namespace tavrin {

class Locked {
 public:
  explicit Locked(const std::unique_ptr<platform::Mutex>& mutex) : mutex_(mutex.get()) {
    if (mutex_) mutex_->lock();
  }
  ~Locked() {
    if (mutex_) mutex_->unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  platform::Mutex* mutex_;
};

}  // namespace tavrin
