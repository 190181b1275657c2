#pragma once
// A lock with one holder at a time whose waiters hold no thread. A waiter is the rest of its
// work, queued in arrival order and run on the runtime when the lock comes to it, so a holder
// that copies a whole database for a while keeps no runtime worker from the page queries.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/runtime.h"

namespace quillet {

class AsyncLock {
 public:
  // The lock, while this lives (or until release()).
  class Held {
   public:
    Held() = default;
    Held(Held&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
    Held& operator=(Held&& o) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { release(); }
    void release();
    explicit operator bool() const { return lock_ != nullptr; }

   private:
    friend class AsyncLock;
    explicit Held(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_ = nullptr;
  };

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Thread: any. Runs `then` with the lock held: at once on this thread when the lock is free
  // and nobody waits; else later, as a task spawned on `runtime` by the release before it.
  // `runtime` must outlive the wait.
  void lock(shell::Runtime& runtime, std::function<void(Held)> then);

  // For tests: the waiters queued right now.
  std::size_t waiting() const;

 private:
  struct Waiter {
    shell::Runtime* runtime = nullptr;
    std::function<void(Held)> then;
  };
  void unlock();

  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace quillet
