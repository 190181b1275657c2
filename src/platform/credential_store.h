#pragma once
// The desktop's credential store: one secret text per entry, addressed by three texts (target,
// service, user name). The checks live here, in front of every backend, so that the real store and
// the fake agree on what is valid and on what is too large; backends only see checked input.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

struct CredentialError {
  enum class Kind {
    NotFound,       // no entry for the key
    InvalidKey,     // the store cannot address an entry with these texts
    InvalidSecret,  // not text the store can hold (not UTF-8, or a NUL character)
    TooLarge,       // more bytes than an entry holds; nothing is written or cut
    Unavailable,    // no store answers (no keyring daemon on the session bus)
    Failed,         // the store answered with an error
  };
  Kind kind = Kind::Failed;
  std::string message;
};

// The address of one entry. Only `CredentialStore::make_key` makes one, so every key a backend
// receives has passed the checks.
class CredentialKey {
 public:
  const std::string& target() const { return target_; }
  const std::string& service() const { return service_; }
  const std::string& user() const { return user_; }
  friend bool operator==(const CredentialKey&, const CredentialKey&) = default;

 private:
  friend class CredentialStore;
  CredentialKey(std::string target, std::string service, std::string user)
      : target_(std::move(target)), service_(std::move(service)), user_(std::move(user)) {}
  std::string target_, service_, user_;
};

class CredentialStore {
 public:
  // An entry holds at most this many bytes of secret: the size of the credential record the
  // Windows build keeps its secret in, so that whatever one desktop can keep, every one can.
  static constexpr std::size_t kMaxSecretBytes = 2560;

  virtual ~CredentialStore() = default;

  // Each text must be non-empty UTF-8 without NUL characters. Thread: any.
  static quillet::Result<CredentialKey, CredentialError> make_key(std::string target,
                                                                  std::string service,
                                                                  std::string user);

  // The stored secret; NotFound when there is no entry. Thread: any but the event loop (the
  // real store answers over D-Bus and blocks the caller meanwhile).
  quillet::Result<std::string, CredentialError> read(const CredentialKey& key);
  // Replaces the entry's secret. A secret over kMaxSecretBytes fails with TooLarge and leaves
  // the entry as it was.
  quillet::Result<void, CredentialError> write(const CredentialKey& key, std::string_view secret);
  // Answers whether an entry was there; a missing entry is not an error.
  quillet::Result<bool, CredentialError> remove(const CredentialKey& key);

 protected:
  virtual quillet::Result<std::string, CredentialError> read_impl(const CredentialKey& key) = 0;
  virtual quillet::Result<void, CredentialError> write_impl(const CredentialKey& key,
                                                            std::string_view secret) = 0;
  virtual quillet::Result<bool, CredentialError> remove_impl(const CredentialKey& key) = 0;
};

}  // namespace platform
