#include "platform/browser_opener.h"

#include "net/url.h"

namespace platform {

namespace {

// An absolute http or https address with a host: the only thing handed to a browser.
bool is_web_url(const std::string& text) {
  auto parsed = quillet::parse_url(text, /*any_scheme=*/true);
  return parsed && (parsed->scheme == "https" || parsed->scheme == "http") && !parsed->host.empty();
}

}  // namespace

quillet::Status BrowserOpener::open(const std::string& url) {
  if (!is_web_url(url)) return quillet::fail_text("not a web address: " + url);
  return open_impl(url);
}

}  // namespace platform
