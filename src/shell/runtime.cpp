#include "shell/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace shell {

namespace {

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
  void spawn(std::function<void()> task) override { asio::post(tasks_, std::move(task)); }
  void spawn_blocking(std::function<void()> task) override {
    asio::post(blocking_, std::move(task));
  }
  void spawn_background(std::function<void()> task) override {
    std::thread(std::move(task)).detach();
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
