/*
 * Checks keys and secrets before handing each call to the backend's virtual function, so a
 * rejected write does not reach the store.
 */
#include "platform/credential_store.h"

#include "util/encoding.h"

namespace platform {

namespace {

// NUL is itself valid UTF-8, so it needs its own test.
bool is_storable_text(std::string_view text) {
  return quillet::is_valid_utf8(text) && text.find('\0') == std::string_view::npos;
}

}  // namespace

quillet::Result<CredentialKey, CredentialError> CredentialStore::make_key(std::string target,
                                                                          std::string service,
                                                                          std::string user) {
  // The first unusable text ends the check, and the error does not say which of the three it was.
  for (const std::string* text : {&target, &service, &user}) {
    if (text->empty() || !is_storable_text(*text)) {
      return quillet::fail(CredentialError{CredentialError::Kind::InvalidKey,
                                           "a credential key must be non-empty text"});
    }
  }
  return CredentialKey(std::move(target), std::move(service), std::move(user));
}

quillet::Result<std::string, CredentialError> CredentialStore::read(const CredentialKey& key) {
  return read_impl(key);
}

quillet::Result<void, CredentialError> CredentialStore::write(const CredentialKey& key,
                                                              std::string_view secret) {
  // Counts bytes, not characters: 2560 bytes pass, while 1300 two-byte characters make 2600 and
  // fail. Tested before the text check, so an oversized secret that is also invalid reports
  // TooLarge.
  if (secret.size() > kMaxSecretBytes) {
    return quillet::fail(CredentialError{CredentialError::Kind::TooLarge,
                                         "the secret has " + std::to_string(secret.size()) +
                                             " bytes; an entry holds at most " +
                                             std::to_string(kMaxSecretBytes)});
  }
  // Unlike the key texts, the secret is not tested for being empty.
  if (!is_storable_text(secret)) {
    return quillet::fail(
        CredentialError{CredentialError::Kind::InvalidSecret, "the secret is not storable text"});
  }
  return write_impl(key, secret);
}

quillet::Result<bool, CredentialError> CredentialStore::remove(const CredentialKey& key) {
  return remove_impl(key);
}

}  // namespace platform
