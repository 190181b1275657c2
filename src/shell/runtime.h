#pragma once
// The asynchronous runtime: a pool for asynchronous commands and background tasks and a separate
// pool for blocking work (network calls, file copies), so that a slow request never starves the
// command tasks. Tasks are plain functions; a task that waits blocks its worker.

#include <functional>
#include <memory>

namespace shell {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Thread: any. Runs `task` on a runtime worker; the task is not tracked.
  virtual void spawn(std::function<void()> task) = 0;
  // Thread: any. Runs `task` on the blocking-work pool.
  virtual void spawn_blocking(std::function<void()> task) = 0;
  // Thread: any. Runs a long-lived task (a loop that lives for minutes or for the whole process)
  // on a thread of its own, so that it never holds a worker the commands need.
  virtual void spawn_background(std::function<void()> task) = 0;
};

// Thread pools backed by standalone Asio.
std::unique_ptr<Runtime> make_thread_pool_runtime(unsigned workers, unsigned blocking_workers);

// Runs every task at once on the calling thread (tests that want determinism).
std::unique_ptr<Runtime> make_inline_runtime();

}  // namespace shell
