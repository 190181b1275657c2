/*
 * Keeps secrets in a map keyed by target, service and user, and puts a scripted failure in front
 * of each read, write and remove. An operation logs its name first, then asks take_failure(), and
 * touches the map only if no failure is due. One mutex guards the map, the log, the failures and
 * the read hook.
 */
#include "support/fake_credential_store.h"

namespace fakes {

void FakeCredentialStore::fail_reads(Kind kind, int times) {
  std::lock_guard lock(mutex_);
  read_failure_ = Failure{kind, times};
}
void FakeCredentialStore::fail_writes(Kind kind, int times) {
  std::lock_guard lock(mutex_);
  write_failure_ = Failure{kind, times};
}
void FakeCredentialStore::fail_removes(Kind kind, int times) {
  std::lock_guard lock(mutex_);
  remove_failure_ = Failure{kind, times};
}
void FakeCredentialStore::clear_failures() {
  std::lock_guard lock(mutex_);
  read_failure_.reset();
  write_failure_.reset();
  remove_failure_.reset();
}

std::optional<std::string> FakeCredentialStore::peek(const platform::CredentialKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(tuple_of(key));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FakeCredentialStore::put(const platform::CredentialKey& key, std::string secret) {
  std::lock_guard lock(mutex_);
  entries_[tuple_of(key)] = std::move(secret);
}

std::size_t FakeCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::vector<std::string> FakeCredentialStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Takes no lock itself, so the caller must hold mutex_.
std::optional<platform::CredentialError> FakeCredentialStore::take_failure(
    std::optional<Failure>& f) {
  if (!f) return std::nullopt;
  platform::CredentialError e{f->kind, "injected failure"};
  // With times = 2 the first call leaves 1, the second reaches 0 and clears the failure, and the
  // third goes through. Zero or a negative count is not counted down and lasts until cleared.
  if (f->times > 0 && --f->times == 0) f.reset();
  return e;
}

void FakeCredentialStore::after_next_read(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  after_read_ = std::move(hook);
}

quillet::Result<std::string, platform::CredentialError> FakeCredentialStore::read_impl(
    const platform::CredentialKey& key) {
  // NotFound stands unless a failure or an entry replaces it below.
  quillet::Result<std::string, platform::CredentialError> result =
      quillet::fail(platform::CredentialError{Kind::NotFound, "no entry"});
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("read");
    if (auto e = take_failure(read_failure_)) {
      result = quillet::fail(*e);
    } else if (auto it = entries_.find(tuple_of(key)); it != entries_.end()) {
      result = it->second;
    }
    // Swapping empties after_read_, which makes the hook run once; a read that fails uses it up
    // too.
    hook.swap(after_read_);
  }
  // The lock is released by now, so the hook can call put() or peek(). The result is already
  // fixed, and a put() here shows only in later reads.
  if (hook) hook();
  return result;
}

quillet::Result<void, platform::CredentialError> FakeCredentialStore::write_impl(
    const platform::CredentialKey& key, std::string_view secret) {
  std::lock_guard lock(mutex_);
  calls_.push_back("write");
  if (auto e = take_failure(write_failure_)) return quillet::fail(*e);
  entries_[tuple_of(key)] = std::string(secret);
  return {};
}

quillet::Result<bool, platform::CredentialError> FakeCredentialStore::remove_impl(
    const platform::CredentialKey& key) {
  std::lock_guard lock(mutex_);
  calls_.push_back("remove");
  if (auto e = take_failure(remove_failure_)) return quillet::fail(*e);
  // Removing an absent key is a success that answers false.
  return entries_.erase(tuple_of(key)) > 0;
}

}  // namespace fakes
