// Feeds arbitrary bytes to the loopback callback's framing and parser, as any local process can,
// and checks what must hold for every input: a well-formed reply, and success only with a state
// that matches and a well-formed app code.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/callback.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace quillet::auth;

// The state every seed of the corpus carries, so that the fuzzer reaches the paths behind it.
const std::string kState = "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS1";
const std::string kOtherState = "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS2";

void check(const CallbackResult& r) {
  switch (r.kind) {
    case CallbackResult::Kind::NotCallback:
      if (r.status != 400 && r.status != 404 && r.status != 405) std::abort();
      break;
    case CallbackResult::Kind::Success:
      if (!is_valid_app_code(r.app_code)) std::abort();
      break;
    case CallbackResult::Kind::Failure: break;
  }
  std::string reply = callback_reply(r);
  auto blank = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || blank == std::string::npos) std::abort();
  auto length_at = reply.find("Content-Length: ");
  std::size_t length = std::strtoul(reply.c_str() + length_at + 16, nullptr, 10);
  if (length != reply.size() - blank - 4) std::abort();
}

}  // namespace

QUILLET_FUZZ_TARGET(fuzz_callback_request) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The parser on its own, whatever the framing would have let through.
  check(parse_callback_request(bytes, kState));

  // The server's path: reads of at most 1024 bytes until the head is complete or bad.
  HeadReader reader;
  HeadReader::Step step = HeadReader::Step::NeedMore;
  for (std::size_t at = 0; at < bytes.size() && step == HeadReader::Step::NeedMore;
       at += HeadReader::kReadChunk) {
    step = reader.feed(bytes.substr(at, HeadReader::kReadChunk));
  }
  if (step == HeadReader::Step::Complete) {
    CallbackResult r = parse_callback_request(reader.head(), kState);
    check(r);
    // A callback outcome means the state matched: with any other state the head is refused.
    if (r.kind != CallbackResult::Kind::NotCallback &&
        parse_callback_request(reader.head(), kOtherState) != CallbackResult::not_callback(400)) {
      std::abort();
    }
  } else if (step == HeadReader::Step::NeedMore &&
             bytes.size() > HeadReader::kMaxBuffered + HeadReader::kReadChunk) {
    std::abort();  // the framing must give up within its limit
  }
  (void)form_urldecode(bytes);
  return 0;
}
