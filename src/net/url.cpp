#include "net/url.h"

#include <curl/curl.h>

#include <memory>

namespace quillet {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* v = nullptr;
  if (curl_url_get(u, which, &v, flags) != CURLUE_OK || v == nullptr) return std::nullopt;
  std::string out(v);
  curl_free(v);
  return out;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text, bool any_scheme) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  std::string copy(text);
  if (curl_url_set(u.get(), CURLUPART_URL, copy.c_str(),
                   any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0) != CURLUE_OK) {
    return std::nullopt;
  }
  ParsedUrl out;
  out.scheme = part(u.get(), CURLUPART_SCHEME).value_or("");
  out.host = part(u.get(), CURLUPART_HOST).value_or("");
  out.port = part(u.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  out.path = part(u.get(), CURLUPART_PATH).value_or("/");
  out.has_user = part(u.get(), CURLUPART_USER).has_value();
  out.has_password = part(u.get(), CURLUPART_PASSWORD).has_value();
  out.has_options = part(u.get(), CURLUPART_OPTIONS).has_value();
  out.has_query = part(u.get(), CURLUPART_QUERY).has_value();
  out.has_fragment = part(u.get(), CURLUPART_FRAGMENT).has_value();
  return out;
}

}  // namespace quillet
