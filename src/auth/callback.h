#pragma once
// The browser's return to the loopback port, as bytes: framing a request head out of what a
// connection sends, reading it as a sign-in callback, and the reply page for each outcome. Pure
// functions without sockets, shared by the loopback server, the tests and the fuzzer.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::auth {

// The account service's fixed prefix of one-time app codes (a setting of the build).
inline constexpr std::string_view kAppCodePrefix = QUILLET_APP_CODE_PREFIX;

// Exactly 47 bytes: the prefix, then 43 of A-Z a-z 0-9 - _.
bool is_valid_app_code(std::string_view text);

enum class CallbackFailure : std::uint8_t {
  AccessDenied = 0,
  VerificationFailed = 1,
  ServerError = 2
};

struct CallbackResult {
  enum class Kind { NotCallback, Failure, Success };
  Kind kind = Kind::NotCallback;
  int status = 400;                                               // NotCallback: 400, 404 or 405
  CallbackFailure failure = CallbackFailure::VerificationFailed;  // Failure
  std::string app_code;                                           // Success

  static CallbackResult not_callback(int status) { return {Kind::NotCallback, status, {}, {}}; }
  static CallbackResult failed(CallbackFailure f) { return {Kind::Failure, 200, f, {}}; }
  static CallbackResult success(std::string code) {
    return {Kind::Success, 200, CallbackFailure::VerificationFailed, std::move(code)};
  }
  friend bool operator==(const CallbackResult&, const CallbackResult&) = default;
};

// Reads a complete request head (the bytes before the blank line) against the state this
// sign-in expects. Anything the head holds is untrusted: any local process can send it.
CallbackResult parse_callback_request(std::string_view head, std::string_view expected_state);

// Collects a request head from successive reads of at most kReadChunk bytes.
class HeadReader {
 public:
  static constexpr std::size_t kReadChunk = 1024;
  static constexpr std::size_t kMaxBuffered = 8192;
  enum class Step { NeedMore, Complete, Bad };

  // Appends one read's bytes. Complete: head() holds the bytes before the first "\r\n\r\n".
  // Bad: no blank line within kMaxBuffered bytes, or a head that is not UTF-8.
  Step feed(std::string_view bytes);
  const std::string& head() const { return head_; }

 private:
  std::string buffer_;
  std::string head_;
};

// The whole HTTP reply for a result, byte for byte.
std::string callback_reply(const CallbackResult& result);

// Percent-decoding of application/x-www-form-urlencoded text ("+" is a space; a "%" not
// followed by two hexadecimal digits stays as it is).
std::string form_urldecode(std::string_view text);

}  // namespace quillet::auth
