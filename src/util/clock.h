#pragma once
// Time is injected: modules read wall, monotonic and boot time and wait through a Clock, so tests
// advance a fake one instead of sleeping.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillet {

// A flag that wakes a waiting Clock::wait_for when set. Thread: any.
class StopToken {
 public:
  void request_stop();
  bool stop_requested() const { return stopped_.load(); }

 private:
  friend class SystemClock;
  friend class FakeClock;
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
};

// Time since the machine started, its sleeps included. The monotonic clock stops while the
// machine sleeps and this one does not, so the two drift apart by exactly the time slept: that
// tells a suspend from a process that was merely busy or frozen.
struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  virtual std::chrono::steady_clock::time_point mono_now() const = 0;
  virtual BootClock::time_point boot_now() const = 0;
  // Blocks the calling worker thread for `duration` of this clock. Returns false when `stop` was
  // requested first. Thread: any but the event loop.
  virtual bool wait_for(std::chrono::milliseconds duration, const StopToken* stop = nullptr) = 0;

  std::int64_t wall_ms() const;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() const override;
  std::chrono::steady_clock::time_point mono_now() const override;
  BootClock::time_point boot_now() const override;  // CLOCK_BOOTTIME
  bool wait_for(std::chrono::milliseconds duration, const StopToken* stop) override;
};

// A clock that moves only when a test advances it. Waiters wake when their deadline passes.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(
      std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
          std::chrono::milliseconds{1'767'225'600'000}});
  std::chrono::system_clock::time_point wall_now() const override;
  std::chrono::steady_clock::time_point mono_now() const override;
  BootClock::time_point boot_now() const override;
  bool wait_for(std::chrono::milliseconds duration, const StopToken* stop) override;

  void advance(std::chrono::milliseconds by);
  void set_wall(std::chrono::system_clock::time_point wall);  // wall jumps; the others do not
  // The machine sleeps for `by`: wall and boot time move, monotonic time does not, so no waiter
  // wakes for it.
  void suspend(std::chrono::milliseconds by);
  // Blocks until `count` threads are waiting in wait_for (lets a test line up with a loop).
  void await_waiters(std::size_t count);
  std::size_t waiters() const;
  // Durations that wait_for was asked for, in call order.
  std::vector<std::chrono::milliseconds> waits() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point mono_{};
  BootClock::time_point boot_{};
  std::size_t waiting_ = 0;
  std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace quillet
