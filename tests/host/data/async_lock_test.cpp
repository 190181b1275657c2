// The lock around the open user database: waiters queue in arrival order and hold no thread.

#include "data/async_lock.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using quillet::AsyncLock;

// Tasks wait here until the test runs them, so it sees exactly what was spawned and when.
class QueueRuntime final : public shell::Runtime {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void spawn_blocking(std::function<void()> task) override { spawn(std::move(task)); }
  void spawn_background(std::function<void()> task) override { spawn(std::move(task)); }
  void run_all() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
  std::deque<std::function<void()>> tasks;
};

TEST(AsyncLock, WaitersAreServedInArrivalOrderAndHoldNoThreadMeanwhile) {
  QueueRuntime runtime;
  AsyncLock lock;
  std::vector<std::string> order;
  AsyncLock::Held first;
  lock.lock(runtime, [&](AsyncLock::Held held) {
    order.push_back("a");
    first = std::move(held);
  });
  EXPECT_EQ(order, std::vector<std::string>{"a"});  // a free lock is taken at once
  for (const char* name : {"b", "c", "d"}) {
    lock.lock(runtime, [&order, name](AsyncLock::Held) { order.push_back(name); });
  }
  EXPECT_EQ(lock.waiting(), 3u);
  EXPECT_TRUE(runtime.tasks.empty());  // queued work, not a task blocked on the lock

  first.release();
  // The next waiter runs as a task of its own, not on the thread that released.
  EXPECT_EQ(order, std::vector<std::string>{"a"});
  EXPECT_EQ(runtime.tasks.size(), 1u);
  // A newcomer finds the lock handed over and queues behind the others.
  lock.lock(runtime, [&order](AsyncLock::Held) { order.push_back("e"); });
  runtime.run_all();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(lock.waiting(), 0u);

  // Free again: taken at once.
  lock.lock(runtime, [&order](AsyncLock::Held) { order.push_back("f"); });
  EXPECT_EQ(order.back(), "f");
  EXPECT_TRUE(runtime.tasks.empty());
}

TEST(AsyncLock, AHolderMayPassTheLockOnAndReleaseItElsewhere) {
  QueueRuntime runtime;
  AsyncLock lock;
  std::vector<std::string> order;
  lock.lock(runtime, [&](AsyncLock::Held held) {
    order.push_back("copy starts");
    // The work goes on elsewhere with the lock; this task ends.
    auto kept = std::make_shared<AsyncLock::Held>(std::move(held));
    runtime.spawn([kept, &order] {
      order.push_back("copy ends");
      kept->release();
    });
  });
  lock.lock(runtime, [&order](AsyncLock::Held) { order.push_back("next"); });
  EXPECT_EQ(lock.waiting(), 1u);
  runtime.run_all();
  EXPECT_EQ(order, (std::vector<std::string>{"copy starts", "copy ends", "next"}));
}

}  // namespace
