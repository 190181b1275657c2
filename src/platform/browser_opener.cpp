#include "platform/browser_opener.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The scheme in lower case and whether a non-empty host is present, or nothing when the text
// does not parse as an absolute URL.
bool is_web_url(const std::string& text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            (std::string(scheme) == "https" || std::string(scheme) == "http") && host[0] != '\0';
  curl_free(scheme);
  curl_free(host);
  return ok;
}

}  // namespace

quillet::Status BrowserOpener::open(const std::string& url) {
  if (!is_web_url(url)) return quillet::fail_text("not a web address: " + url);
  return open_impl(url);
}

}  // namespace platform
