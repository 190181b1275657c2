/*
 * Holds shortcut registrations and shown notifications in memory. A set failure text makes a call
 * return that error before it changes the stored state.
 */
#include "support/fake_platform.h"

#include <algorithm>

namespace fakes {

bool FakeShortcut::is_registered(const platform::Shortcut& s) const {
  std::lock_guard lock(mutex_);
  return std::find(registered_.begin(), registered_.end(), s) != registered_.end();
}

quillet::Status FakeShortcut::register_shortcut(const platform::Shortcut& s) {
  std::lock_guard lock(mutex_);
  // Counts attempts, including those that fail.
  ++register_calls;
  if (fail_register) return quillet::fail_text(*fail_register);
  registered_.push_back(s);
  return {};
}

quillet::Status FakeShortcut::unregister_shortcut(const platform::Shortcut& s) {
  std::lock_guard lock(mutex_);
  ++unregister_calls;
  if (fail_unregister) return quillet::fail_text(*fail_unregister);
  // Registering twice stores two equal entries; this drops both, so one unregister is enough. An
  // unknown shortcut is still a success.
  registered_.erase(std::remove(registered_.begin(), registered_.end(), s), registered_.end());
  return {};
}

quillet::Status FakeNotifier::show(const std::string& title, const std::string& body) {
  if (fail) return quillet::fail_text(*fail);
  shown.emplace_back(title, body);
  return {};
}

}  // namespace fakes
