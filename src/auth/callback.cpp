/*
 * Turns the bytes of one loopback connection into a sign-in outcome and a page for the browser.
 * HeadReader gathers reads until a blank line ends the head, parse_callback_request judges its
 * request line and state, and callback_reply renders the resulting CallbackResult as a whole HTTP
 * response. Only a HeadReader keeps data between calls. The kind decides what await_callback does
 * next: NotCallback leaves it waiting for another connection, while Success and Failure settle the
 * wait.
 */
#include "auth/callback.h"

#include <optional>
#include <vector>

#include "util/encoding.h"

namespace quillet::auth {

namespace {

bool is_code_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every byte pair is examined whatever the first difference, so the time taken does not tell
// a prober how much of a guessed state was right.
bool equal_constant_time(std::string_view a, std::string_view b) {
  // The loop indexes `b` by the size of `a`, so unequal lengths must leave here.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return diff == 0;
}

// Adjacent spaces yield an empty part, so "GET  /callback HTTP/1.1" gives four parts and the
// caller's count of three rejects it.
std::vector<std::string_view> split_on_spaces(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t sp = line.find(' ', start);
    if (sp == std::string_view::npos) {
      parts.push_back(line.substr(start));
      return parts;
    }
    parts.push_back(line.substr(start, sp - start));
    start = sp + 1;
  }
}

const char* status_line(const CallbackResult& r) {
  // A failed sign-in is still a well-formed callback, hence 200; only the page text differs.
  if (r.kind != CallbackResult::Kind::NotCallback) return "200 OK";
  switch (r.status) {
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    default: return "400 Bad Request";
  }
}

const char* page_text(const CallbackResult& r) {
  switch (r.kind) {
    case CallbackResult::Kind::Success: return "You can close this tab and return to Tavrin.";
    case CallbackResult::Kind::Failure:
      return "Sign-in didn't finish. You can close this tab and return to Tavrin.";
    case CallbackResult::Kind::NotCallback: break;
  }
  switch (r.status) {
    case 404: return "Not found.";
    case 405: return "Not allowed.";
    default: return "This sign-in link is not valid.";
  }
}

}  // namespace

bool is_valid_app_code(std::string_view text) {
  if (text.size() != kAppCodePrefix.size() + 43) return false;
  if (text.substr(0, kAppCodePrefix.size()) != kAppCodePrefix) return false;
  for (std::size_t i = kAppCodePrefix.size(); i < text.size(); ++i) {
    if (!is_code_char(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string form_urldecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

CallbackResult parse_callback_request(std::string_view head, std::string_view expected_state) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto parts = split_on_spaces(line);
  if (parts.size() != 3 || parts[2].substr(0, 7) != "HTTP/1.")
    return CallbackResult::not_callback(400);

  std::string_view target = parts[1];
  std::size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
  // The path is judged before the method, so a POST to another path gets 404, not 405.
  if (path != "/callback") return CallbackResult::not_callback(404);
  if (parts[0] != "GET") return CallbackResult::not_callback(405);

  std::optional<std::string> state, app_code, error;
  std::size_t start = 0;
  // `<=` lets an empty query or a trailing "&" make one last pass with an empty pair; `start` then
  // becomes size + 1 and ends the loop.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(start, amp - start);
    start = amp + 1;
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // Names are decoded before they are compared, so "st%61te" counts as "state" and cannot slip
    // past the duplicate check. A name without "=" is present with an empty value.
    std::string name = form_urldecode(pair.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : form_urldecode(pair.substr(eq + 1));
    std::optional<std::string>* slot = name == "state"      ? &state
                                       : name == "app_code" ? &app_code
                                       : name == "error"    ? &error
                                                            : nullptr;
    if (!slot) continue;
    if (slot->has_value()) return CallbackResult::not_callback(400);
    *slot = std::move(value);
  }

  // Checked before the code or error is acted on: a request without this sign-in's state can
  // neither complete nor fail it, and the wait goes on.
  if (!state || !equal_constant_time(*state, expected_state))
    return CallbackResult::not_callback(400);

  if (!app_code) {
    if (!error) return CallbackResult::failed(CallbackFailure::VerificationFailed);
    if (*error == "access_denied") return CallbackResult::failed(CallbackFailure::AccessDenied);
    if (*error == "verification_failed")
      return CallbackResult::failed(CallbackFailure::VerificationFailed);
    return CallbackResult::failed(CallbackFailure::ServerError);
  }
  // A reply carrying both a code and an error contradicts itself and is refused, even when the
  // code is well formed.
  if (error || !is_valid_app_code(*app_code)) {
    return CallbackResult::failed(CallbackFailure::VerificationFailed);
  }
  return CallbackResult::success(std::move(*app_code));
}

HeadReader::Step HeadReader::feed(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= 4) {
    // The whole buffer is searched each time, so a blank line split between two reads is found.
    // The size limit comes after the search: a 1024-byte read on top of 8192 buffered bytes still
    // completes if it brings the blank line.
    std::size_t end = buffer_.find("\r\n\r\n");
    if (end != std::string::npos) {
      head_ = buffer_.substr(0, end);
      return is_valid_utf8(head_) ? Step::Complete : Step::Bad;
    }
  }
  return buffer_.size() > kMaxBuffered ? Step::Bad : Step::NeedMore;
}

std::string callback_reply(const CallbackResult& result) {
  std::string body = "<!doctype html><meta charset=utf-8><title>Tavrin</title><p>";
  body += page_text(result);
  body += "</p>";
  std::string reply = "HTTP/1.1 ";
  reply += status_line(result);
  reply += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // Counted in bytes from the finished body, which is why the body is built before the headers.
  reply += std::to_string(body.size());
  reply +=
      "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
  reply += body;
  return reply;
}

}  // namespace quillet::auth
