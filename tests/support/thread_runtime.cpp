/*
 * Gives each task its own thread and keeps the number of unfinished ones in running_, waking
 * waiters whenever a task ends.
 */
#include "support/thread_runtime.h"

namespace fakes {

ThreadRuntime::~ThreadRuntime() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Joined outside the lock, because a finishing task needs mutex_ to lower running_.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void ThreadRuntime::start(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  ++running_;
  threads_.emplace_back([this, task = std::move(task)] {
    task();
    std::lock_guard done(mutex_);
    --running_;
    cv_.notify_all();
  });
}

std::size_t ThreadRuntime::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool ThreadRuntime::wait_until_running_at_most(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [&] { return running_ <= count; });
}

}  // namespace fakes
