/*
 * Logs each address, then either answers the scripted error or runs the test's action.
 */
#include "support/fake_browser_opener.h"

namespace fakes {

std::vector<std::string> FakeBrowserOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void FakeBrowserOpener::on_open(std::function<void(const std::string&)> action) {
  std::lock_guard lock(mutex_);
  action_ = std::move(action);
}

void FakeBrowserOpener::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_ = std::move(text);
}

quillet::Status FakeBrowserOpener::open_impl(const std::string& url) {
  std::function<void(const std::string&)> action;
  {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    // The address is already logged here, but the action is skipped.
    if (fail_) return quillet::fail_text(*fail_);
    action = action_;
  }
  // Called on a copy with the mutex free, so the action may itself call opened() or on_open().
  if (action) action(url);
  return {};
}

}  // namespace fakes
