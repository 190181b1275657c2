#pragma once
// An in-memory credential store: entries by key, every call recorded, each operation can be told
// to fail (once or until cleared). The checks of the real store's front (key texts, size limit)
// run here too, since they live in the interface.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/credential_store.h"

namespace fakes {

class FakeCredentialStore final : public platform::CredentialStore {
 public:
  using Kind = platform::CredentialError::Kind;

  // A failure for the next `times` calls of one operation (-1: until cleared).
  struct Failure {
    Kind kind = Kind::Failed;
    int times = -1;
  };
  void fail_reads(Kind kind, int times = -1);
  void fail_writes(Kind kind, int times = -1);
  void fail_removes(Kind kind, int times = -1);
  void clear_failures();

  // Direct access to the entries, bypassing the checks and the failures.
  std::optional<std::string> peek(const platform::CredentialKey& key) const;
  void put(const platform::CredentialKey& key, std::string secret);
  std::size_t size() const;
  // "read", "write", "remove" in call order.
  std::vector<std::string> calls() const;
  // Runs once, after the next read has taken its value and before it returns it (to let a test
  // act between a read and its use).
  void after_next_read(std::function<void()> hook);

 protected:
  quillet::Result<std::string, platform::CredentialError> read_impl(
      const platform::CredentialKey& key) override;
  quillet::Result<void, platform::CredentialError> write_impl(const platform::CredentialKey& key,
                                                              std::string_view secret) override;
  quillet::Result<bool, platform::CredentialError> remove_impl(
      const platform::CredentialKey& key) override;

 private:
  using Tuple = std::tuple<std::string, std::string, std::string>;
  static Tuple tuple_of(const platform::CredentialKey& k) {
    return {k.target(), k.service(), k.user()};
  }
  std::optional<platform::CredentialError> take_failure(std::optional<Failure>& f);

  mutable std::mutex mutex_;
  std::map<Tuple, std::string> entries_;
  std::vector<std::string> calls_;
  std::optional<Failure> read_failure_, write_failure_, remove_failure_;
  std::function<void()> after_read_;
};

}  // namespace fakes
