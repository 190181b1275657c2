#pragma once
// URLs parsed into their parts (libcurl's parser) before anything compares them: the account
// origin, the update feed and package addresses, the pages the browser may open, the addresses
// the HTTP client may reach.

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct ParsedUrl {
  std::string scheme;               // lower case
  std::string host;                 // empty when the URL has none
  std::optional<std::string> port;  // only when written and not the scheme's default
  std::string path;                 // "/" at least
  bool has_user = false;
  bool has_password = false;
  bool has_options = false;
  bool has_query = false;
  bool has_fragment = false;
};

// Nothing when `text` is not an absolute URL (or holds a NUL). Without `any_scheme` only the
// schemes libcurl speaks are accepted.
std::optional<ParsedUrl> parse_url(std::string_view text, bool any_scheme = false);

}  // namespace quillet
