/*
 * Answers times and waits either from the operating system or from fields that move only on
 * request. The fake clock keeps its times, waiter count and wait log under one mutex, and one
 * condition variable serves both directions: a thread entering wait_for wakes await_waiters, and
 * advance wakes the sleepers. A test calls await_waiters before advance, because a wait that
 * starts later counts its deadline from the time already advanced.
 */
#include "util/clock.h"

#include <time.h>

#include <thread>

namespace quillet {

void StopToken::request_stop() {
  {
    // The waiter tests the flag under this mutex. Storing it without the lock could fall between
    // that test and the sleep, and the wake-up would be lost.
    std::lock_guard lock(mutex_);
    stopped_.store(true);
  }
  cv_.notify_all();
}

std::int64_t Clock::wall_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch())
      .count();
}

std::chrono::system_clock::time_point SystemClock::wall_now() const {
  return std::chrono::system_clock::now();
}
std::chrono::steady_clock::time_point SystemClock::mono_now() const {
  return std::chrono::steady_clock::now();
}
BootClock::time_point SystemClock::boot_now() const {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return BootClock::time_point{std::chrono::seconds(ts.tv_sec) +
                               std::chrono::nanoseconds(ts.tv_nsec)};
}
bool SystemClock::wait_for(std::chrono::milliseconds duration, const StopToken* stop) {
  if (stop == nullptr) {
    std::this_thread::sleep_for(duration);
    return true;
  }
  std::unique_lock lock(stop->mutex_);
  // The predicate absorbs spurious wake-ups and is tested before sleeping, so a stop requested
  // earlier returns false at once.
  return !stop->cv_.wait_for(lock, duration, [&] { return stop->stop_requested(); });
}

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : wall_(start) {}

std::chrono::system_clock::time_point FakeClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}
std::chrono::steady_clock::time_point FakeClock::mono_now() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

BootClock::time_point FakeClock::boot_now() const {
  std::lock_guard lock(mutex_);
  return boot_;
}

bool FakeClock::wait_for(std::chrono::milliseconds duration, const StopToken* stop) {
  std::unique_lock lock(mutex_);
  waits_.push_back(duration);
  auto deadline = mono_ + duration;
  ++waiting_;
  cv_.notify_all();
  // A stop token is polled on every clock change and on a short real-time tick, so a stop
  // requested without advancing the clock still ends the wait.
  while (mono_ < deadline && !(stop && stop->stop_requested())) {
    cv_.wait_for(lock, std::chrono::milliseconds(5));
  }
  --waiting_;
  cv_.notify_all();
  // A deadline already reached wins over a stop: a wait of 0 ms answers true even when the token
  // is set.
  return !(stop && stop->stop_requested() && mono_ < deadline);
}

void FakeClock::advance(std::chrono::milliseconds by) {
  {
    std::lock_guard lock(mutex_);
    mono_ += by;
    wall_ += by;
    boot_ += by;
  }
  cv_.notify_all();
}

void FakeClock::suspend(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  wall_ += by;
  boot_ += by;
}

void FakeClock::set_wall(std::chrono::system_clock::time_point wall) {
  {
    std::lock_guard lock(mutex_);
    wall_ = wall;
  }
  cv_.notify_all();
}

void FakeClock::await_waiters(std::size_t count) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return waiting_ >= count; });
}

std::size_t FakeClock::waiters() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::vector<std::chrono::milliseconds> FakeClock::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

}  // namespace quillet
