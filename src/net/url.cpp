/*
 * Splits a URL into its parts with libcurl's parser, which accepts or rejects the whole text
 * before any part is read.
 */
#include "net/url.h"

#include <memory>

#include "net/curl_library.h"

namespace quillet {

namespace {

struct UrlDeleter {
  const CurlLibrary* curl;
  void operator()(CURLU* u) const { curl->url_cleanup(u); }
};

// The text comes from libcurl's allocator, so it is copied out and released with curl_free. A part
// the URL lacks is reported as an error code and becomes nullopt.
std::optional<std::string> part(const CurlLibrary& curl, CURLU* u, CURLUPart which,
                                unsigned flags = 0) {
  char* v = nullptr;
  if (curl.url_get(u, which, &v, flags) != CURLUE_OK || v == nullptr) return std::nullopt;
  std::string out(v);
  curl.free(v);
  return out;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text, bool any_scheme) {
  // c_str() would end at a NUL, and libcurl would judge only the text before it while the caller
  // holds the longer one.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const CurlLibrary* curl = curl_library();
  if (!curl) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl->url(), UrlDeleter{curl});
  if (!u) return std::nullopt;
  std::string copy(text);
  if (curl->url_set(u.get(), CURLUPART_URL, copy.c_str(),
                    any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto get = [&](CURLUPart which, unsigned flags = 0) {
    return part(*curl, u.get(), which, flags);
  };
  ParsedUrl out;
  out.scheme = get(CURLUPART_SCHEME).value_or("");
  out.host = get(CURLUPART_HOST).value_or("");
  // For https, a written 443 gives no port and 8443 gives "8443", so both spellings of the default
  // compare equal.
  out.port = get(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  out.path = get(CURLUPART_PATH).value_or("/");
  out.has_user = get(CURLUPART_USER).has_value();
  out.has_password = get(CURLUPART_PASSWORD).has_value();
  out.has_options = get(CURLUPART_OPTIONS).has_value();
  out.has_query = get(CURLUPART_QUERY).has_value();
  out.has_fragment = get(CURLUPART_FRAGMENT).has_value();
  return out;
}

}  // namespace quillet
