#include "data/async_lock.h"

#include <utility>

namespace quillet {

AsyncLock::Held& AsyncLock::Held::operator=(Held&& o) noexcept {
  if (this != &o) {
    release();
    lock_ = std::exchange(o.lock_, nullptr);
  }
  return *this;
}

void AsyncLock::Held::release() {
  if (auto* lock = std::exchange(lock_, nullptr)) lock->unlock();
}

void AsyncLock::lock(shell::Runtime& runtime, std::function<void(Held)> then) {
  {
    std::lock_guard guard(mutex_);
    if (held_ || !waiters_.empty()) {
      waiters_.push_back(Waiter{&runtime, std::move(then)});
      return;
    }
    held_ = true;
  }
  then(Held(this));
}

void AsyncLock::unlock() {
  Waiter next;
  {
    std::lock_guard guard(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // Handed over: the lock stays held for the next waiter.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // A task of its own, not this thread: the releasing holder goes on with its own work.
  next.runtime->spawn([this, then = std::move(next.then)] { then(Held(this)); });
}

std::size_t AsyncLock::waiting() const {
  std::lock_guard guard(mutex_);
  return waiters_.size();
}

}  // namespace quillet
