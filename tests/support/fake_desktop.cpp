/*
 * Answers desktop queries from values a test sets, and runs a session monitor as a queue loop.
 * inject() fills the queue, the thread inside run() empties it through the handler, and one
 * condition variable wakes both that loop and the waiting test.
 */
#include "support/fake_desktop.h"

namespace fakes {

platform::DesktopSample FakeForegroundProbe::sample() {
  std::lock_guard lock(mutex_);
  ++calls_;
  return sample_;
}

void FakeForegroundProbe::set(platform::DesktopSample s) {
  std::lock_guard lock(mutex_);
  sample_ = std::move(s);
}

int FakeForegroundProbe::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

quillet::Result<bool> FakeBatterySaver::active() {
  std::lock_guard lock(mutex_);
  if (fail_) return quillet::fail_text(*fail_);
  return on_;
}

void FakeBatterySaver::set(bool on) {
  std::lock_guard lock(mutex_);
  on_ = on;
}

void FakeBatterySaver::fail(std::optional<std::string> error_text) {
  std::lock_guard lock(mutex_);
  fail_ = std::move(error_text);
}

quillet::Status FakeSessionMonitor::run(Handler handler) {
  std::unique_lock lock(mutex_);
  ++run_calls_;
  if (fail_run) return quillet::fail_text(*fail_run);
  if (locked_at_start) {
    platform::SessionSignal start{platform::SessionSignal::Kind::LockedAtStart, *locked_at_start};
    // Handlers run unlocked, so they can call inject() or stop() without deadlock.
    lock.unlock();
    handler(start);
    lock.lock();
  }
  // Set after the start signal is handled, so await_running() also waits for that handler.
  running_ = true;
  cv_.notify_all();
  for (;;) {
    cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
    // Stopping wins over queued signals, which stay unhandled. stopped_ is not reset, so a later
    // run() ends here as well.
    if (stopped_) break;
    platform::SessionSignal signal = queue_.front();
    queue_.pop_front();
    lock.unlock();
    handler(signal);
    lock.lock();
    // Counted after the handler returns, so await_delivered() covers the handler's effects and not
    // just the removal from the queue.
    ++delivered_;
    cv_.notify_all();
  }
  running_ = false;
  return {};
}

void FakeSessionMonitor::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  cv_.notify_all();
}

void FakeSessionMonitor::inject(platform::SessionSignal signal) {
  std::lock_guard lock(mutex_);
  queue_.push_back(signal);
  ++injected_;
  cv_.notify_all();
}

void FakeSessionMonitor::await_delivered() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return delivered_ >= injected_; });
}

void FakeSessionMonitor::await_running() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return running_; });
}

int FakeSessionMonitor::run_calls() const {
  std::lock_guard lock(mutex_);
  return run_calls_;
}

}  // namespace fakes
