#pragma once
// HTTP over libcurl for the account service and the update feed. Requests are blocking: callers
// run them on the runtime's blocking-work pool. Release builds speak https only and trust the
// system's certificate store; development builds may add one trusted certificate file and allow
// plain http to 127.0.0.1 (tests and scripts/run use a local TLS service either way).

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quillet {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{30'000};  // the whole exchange
  std::chrono::milliseconds connect_timeout{10'000};
  std::size_t max_body = 4 * 1024 * 1024;  // a larger answer fails as TooLarge, nothing kept
  bool follow_redirects = false;           // when true, only to https (never to http)
  std::size_t max_redirects = 5;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case; last value wins
};

struct HttpError {
  enum class Kind {
    InvalidUrl,  // not parseable, or a scheme this build refuses
    Connect,     // DNS, refused, unreachable
    Timeout,
    Tls,        // handshake or certificate
    TooLarge,   // answer above max_body
    Redirect,   // a redirect to a refused scheme or too many
    Transport,  // anything else on the wire
  };
  Kind kind = Kind::Transport;
  std::string message;
  // A Tls failure because the peer's certificate is not valid at this computer's time (not yet,
  // or no longer): with a certificate that is fine, a sign of a clock that is wrong.
  bool certificate_dates = false;
  friend bool operator==(const HttpError&, const HttpError&) = default;
};

struct HttpSettings {
  bool allow_plain_http_loopback = false;    // development builds only
  std::optional<std::string> extra_ca_file;  // development builds only
};

// Development settings from the environment (TAVRIN_DEV_CA_FILE, TAVRIN_DEV_ALLOW_HTTP); release
// builds answer the defaults whatever the environment holds.
HttpSettings http_settings_from_environment();

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Thread: a blocking-work worker. Answers any status as a response; only transport failures
  // are errors.
  virtual Result<HttpResponse, HttpError> send(const HttpRequest& request) = 0;
};

std::shared_ptr<HttpClient> make_curl_http_client(HttpSettings settings);

}  // namespace quillet
