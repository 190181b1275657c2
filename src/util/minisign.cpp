/*
 * Reads a minisign public key, checks a signature text against a message and answers the signed
 * trusted comment. Both parsers cut their input into lines and insist on exact decoded sizes,
 * because the later copies and comparisons use fixed offsets. Verification runs from the format
 * checks to the key id, then the message signature, and last the global signature. The comment
 * leaves the function only after both signatures hold, so fields should be looked up in that
 * returned text, not in the raw signature file.
 */
#include "util/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "util/encoding.h"

namespace quillet {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits text into lines at "\n", dropping one "\r" before it. A final line without a line end
// counts; the empty text after a final line end does not.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text and live only as long as it does. "a\r\n\r\nb\n" gives
  // "a", "" and "b": inner empty lines are kept, so a fixed line index keeps its meaning.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this break `end + 1` would wrap to 0, nothing would be removed and the loop would
    // not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Unexpected<MinisignError> error(MinisignError::Kind kind, std::string message) {
  return fail(MinisignError{kind, std::move(message)});
}

}  // namespace

Result<MinisignPublicKey, MinisignError> parse_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 2) return error(MinisignError::Kind::MalformedKey, "the key line is missing");
  auto bytes = base64_decode(lines[1], Base64Alphabet::Standard);
  // 42 bytes are 2 of algorithm name, 8 of key id and 32 of key. The size is checked before
  // anything is indexed or copied.
  if (!bytes || bytes->size() != 42) {
    return error(MinisignError::Kind::MalformedKey, "the key line is not Base64 of 42 bytes");
  }
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
    return error(MinisignError::Kind::MalformedKey, "unknown signature algorithm");
  }
  MinisignPublicKey key;
  key.algorithm = {static_cast<unsigned char>((*bytes)[0]),
                   static_cast<unsigned char>((*bytes)[1])};
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<std::string, MinisignError> minisign_verify(const MinisignPublicKey& key,
                                                   std::string_view signature_text,
                                                   std::string_view message) {
  // A repeated call is harmless: sodium_init answers 1 when the library is already set up, and
  // only a negative value is a failure.
  if (sodium_init() < 0) return error(MinisignError::Kind::BadSignature, "libsodium did not start");
  // Keys are always made for the legacy algorithm name; minisign refuses any other.
  if (key.algorithm[0] != 'E' || key.algorithm[1] != 'd') {
    return error(MinisignError::Kind::MalformedKey, "unsupported public key algorithm");
  }
  auto lines = split_lines(signature_text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. Further lines are ignored.
  if (lines.size() < 4) return error(MinisignError::Kind::MalformedSignature, "too few lines");
  if (lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
    return error(MinisignError::Kind::MalformedSignature, "no untrusted comment line");
  }
  auto sig = base64_decode(lines[1], Base64Alphabet::Standard);
  // 74 bytes are 2 of algorithm name, 8 of key id and 64 of signature, which therefore starts at
  // offset 10.
  if (!sig || sig->size() != 74) {
    return error(MinisignError::Kind::MalformedSignature,
                 "the signature line is not Base64 of 74 bytes");
  }
  // The signature's own name chooses the mode; the key's name is "Ed" in both cases.
  bool prehashed;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    prehashed = true;
  } else {
    return error(MinisignError::Kind::MalformedSignature, "unknown signature algorithm");
  }
  if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    return error(MinisignError::Kind::MalformedSignature, "no trusted comment line");
  }
  // The view excludes the prefix and any "\r", which split_lines dropped; exactly these bytes are
  // checked against the global signature.
  std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  auto global = base64_decode(lines[3], Base64Alphabet::Standard);
  if (!global || global->size() != crypto_sign_BYTES) {
    return error(MinisignError::Kind::MalformedSignature,
                 "the global signature is not Base64 of 64 bytes");
  }
  // Comparing ids first lets a wrong key be reported as such instead of as a bad signature. The id
  // is only a label, so a match proves nothing until the signature verifies.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return error(MinisignError::Kind::KeyMismatch, "the signature was made with another key");
  }

  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int verified;
  if (prehashed) {
    // The maximum size is 64 bytes, the full BLAKE2b-512 length. In this mode the signature covers
    // the hash, so a shorter one would not verify.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature,
                                           reinterpret_cast<const unsigned char*>(message.data()),
                                           message.size(), key.key.data());
  }
  if (verified != 0)
    return error(MinisignError::Kind::BadSignature, "the signature does not verify");

  // The global signature covers the 64 raw signature bytes followed by the comment. This ties the
  // comment to this one signature: a comment taken from another signature file fails here.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0) {
    return error(MinisignError::Kind::BadGlobalSignature, "the trusted comment does not verify");
  }
  return std::string(comment);
}

Result<std::optional<std::string>> trusted_comment_field(std::string_view comment,
                                                         std::string_view name) {
  // The scan goes on after a match, so that a second field of the same name is noticed even if its
  // value is equal. Each field splits at its first colon: "file:a:b" has the value "a:b", "file:"
  // has an empty value, and a field without a colon is skipped.
  std::optional<std::string> found;
  while (true) {
    auto tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    auto colon = field.find(':');
    if (colon != std::string_view::npos && field.substr(0, colon) == name) {
      if (found) return fail_text("the trusted comment names " + std::string(name) + " twice");
      found = std::string(field.substr(colon + 1));
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return found;
}

}  // namespace quillet
