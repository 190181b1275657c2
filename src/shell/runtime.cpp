#include "shell/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <new>
#include <thread>

namespace shell {

namespace {

// A task that runs out of memory ends alone: what it owned (an invocation answers "ended without
// an answer") goes away, and the worker and the process go on.
std::function<void()> guarded(std::function<void()> task) {
  return [task = std::move(task)] {
    try {
      task();
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "warning: a background task ran out of memory and was ended\n");
    }
  };
}

class ThreadPoolRuntime final : public Runtime {
 public:
  ThreadPoolRuntime(unsigned workers, unsigned blocking) : tasks_(workers), blocking_(blocking) {}
  // Queued tasks are dropped and running ones joined. The application itself never gets here:
  // the process ends with the exit request, so a worker stuck on the network cannot delay it.
  ~ThreadPoolRuntime() override {
    tasks_.stop();
    blocking_.stop();
    tasks_.join();
    blocking_.join();
  }
  void spawn(std::function<void()> task) override { asio::post(tasks_, guarded(std::move(task))); }
  void spawn_blocking(std::function<void()> task) override {
    asio::post(blocking_, guarded(std::move(task)));
  }
  void spawn_background(std::function<void()> task) override {
    std::thread(guarded(std::move(task))).detach();
  }

 private:
  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
};

class InlineRuntime final : public Runtime {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void spawn_blocking(std::function<void()> task) override { task(); }
  void spawn_background(std::function<void()> task) override { task(); }
};

}  // namespace

std::unique_ptr<Runtime> make_thread_pool_runtime(unsigned workers, unsigned blocking_workers) {
  return std::make_unique<ThreadPoolRuntime>(workers, blocking_workers);
}

std::unique_ptr<Runtime> make_inline_runtime() {
  return std::make_unique<InlineRuntime>();
}

}  // namespace shell
