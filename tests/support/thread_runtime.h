#pragma once
// A runtime that runs every task on a thread of its own and counts the tasks still running, so
// a test can wait until background work has ended instead of sleeping. Joins all at the end.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/runtime.h"

namespace fakes {

class ThreadRuntime final : public shell::Runtime {
 public:
  ~ThreadRuntime() override;
  void spawn(std::function<void()> task) override { start(std::move(task)); }
  void spawn_blocking(std::function<void()> task) override { start(std::move(task)); }
  void spawn_background(std::function<void()> task) override { start(std::move(task)); }

  std::size_t running() const;
  // Blocks until at most `count` tasks run; false when that did not happen within `limit` of
  // real time (a stuck task, reported as a failure rather than a hung test).
  bool wait_until_running_at_most(std::size_t count,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  void start(std::function<void()> task);
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace fakes
