#pragma once
// Verification of minisign signatures with libsodium: the key id of the signature must be the
// public key's, the package signature must verify (legacy "Ed" over the bytes, or prehashed "ED"
// over their BLAKE2b-512 hash), and the global signature must cover the trusted comment. Only a
// signature that passes all three yields its trusted comment; nothing else of it is trusted.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quillet {

struct MinisignPublicKey {
  std::array<unsigned char, 2> algorithm{};  // "Ed" (or "ED", which verification refuses)
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignError {
  enum class Kind {
    MalformedKey,        // the public key text is not a minisign public key
    MalformedSignature,  // the signature text is not a minisign signature
    KeyMismatch,         // made with another key (key ids differ)
    BadSignature,        // the package signature does not verify
    BadGlobalSignature,  // the trusted comment is not covered by the global signature
  };
  Kind kind = Kind::MalformedSignature;
  std::string message;
};

// The text of a public-key file: a first line that is not examined, then the Base64 key line
// ("Ed" or "ED", key id, Ed25519 key). Lines after the second are ignored; "\r\n" line ends are
// accepted.
Result<MinisignPublicKey, MinisignError> parse_minisign_public_key(std::string_view text);

// Checks the text of a signature file against `message` and answers its trusted comment (the
// text after "trusted comment: "). Thread: any.
Result<std::string, MinisignError> minisign_verify(const MinisignPublicKey& key,
                                                   std::string_view signature_text,
                                                   std::string_view message);

// The value of the field `name` in a trusted comment made of tab-separated "name:value" fields
// (minisign's own default is "timestamp:…\tfile:…"). None when the field is absent; an error when
// it appears more than once.
Result<std::optional<std::string>> trusted_comment_field(std::string_view comment,
                                                         std::string_view name);

}  // namespace quillet
