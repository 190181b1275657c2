/*
 * Sends one blocking HTTP request per call through libcurl and turns the outcome into a response
 * or a classified error. send() first checks the address, then sets up a fresh easy handle whose
 * callbacks gather body and headers in a Transfer on its own stack, so concurrent calls share no
 * transfer state. Afterwards it tests the size limit before libcurl's result code, since the
 * callback's abort would otherwise pass for a transport failure.
 */
#include "net/http_client.h"

#include "net/curl_library.h"
#include "net/url.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace quillet {

namespace {

struct Transfer {
  std::string body;
  std::size_t max_body = 0;
  bool too_large = false;
  std::map<std::string, std::string> headers;
};

// Returning fewer bytes than offered makes libcurl stop with a write error, so too_large records
// the real reason for send(). A body of exactly max_body bytes passes: with a limit of 10 and 8
// bytes held, a chunk of 2 is kept and one of 3 aborts.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

// libcurl calls this once for each header line, the status line included. "Content-Type:
// text/html\r\n" is stored under "content-type" as "text/html"; a line without a colon stores
// nothing.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) t->headers.clear();  // a new response (after a redirect)
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    auto b = value.find_first_not_of(" \t");
    auto e = value.find_last_not_of(" \t\r\n");
    t->headers[name] = b == std::string::npos ? "" : value.substr(b, e - b + 1);
  }
  return n;
}

// OpenSSL's verify results for a certificate outside its dates (X509_V_ERR_CERT_NOT_YET_VALID
// and X509_V_ERR_CERT_HAS_EXPIRED); other TLS libraries number their results otherwise.
constexpr long kOpenSslNotYetValid = 9;
constexpr long kOpenSslExpired = 10;

// Needs the handle still open after the failed transfer, as the verify result is kept there. With
// another TLS backend the answer is false and the failure stays a plain Tls error.
bool refused_for_dates(const CurlLibrary& lib, CURL* curl) {
  const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
  if (!info || !info->ssl_version || std::string_view(info->ssl_version).rfind("OpenSSL", 0) != 0)
    return false;
  long verify = 0;
  if (lib.easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify) != CURLE_OK) return false;
  return verify == kOpenSslNotYetValid || verify == kOpenSslExpired;
}

bool is_loopback_http(const std::string& url) {
  auto parsed = parse_url(url);
  return parsed && parsed->scheme == "http" && parsed->host == "127.0.0.1";
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpSettings settings) : settings_(std::move(settings)) {}

  Result<HttpResponse, HttpError> send(const HttpRequest& req) override {
    auto parsed = parse_url(req.url);
    std::optional<std::string> scheme;
    if (parsed) scheme = parsed->scheme;
    bool plain_allowed = settings_.allow_plain_http_loopback && is_loopback_http(req.url);
    // parse_url needs libcurl too, so when the library cannot be loaded the call already ends here
    // as InvalidUrl.
    if (!scheme || (*scheme != "https" && !plain_allowed)) {
      return fail(HttpError{HttpError::Kind::InvalidUrl, "refused address: " + req.url});
    }

    const CurlLibrary* lib = curl_library();
    if (!lib) return fail(HttpError{HttpError::Kind::Transport, "libcurl could not be loaded"});
    CURL* curl = lib->easy_init();
    if (!curl) return fail(HttpError{HttpError::Kind::Transport, "curl could not start"});
    Transfer t;
    t.max_body = req.max_body;
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : req.headers) {
      headers = lib->slist_append(headers, (name + ": " + value).c_str());
    }
    // Every protocol but the allowed ones is off, also for redirects.
    const char* protocols = plain_allowed ? "https,http" : "https";
    lib->easy_setopt(curl, CURLOPT_URL, req.url.c_str());
    lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    lib->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
    lib->easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(req.max_redirects));
    // Keeps libcurl from using signals for its timeouts; they act on the whole process and do not
    // suit sends running on worker threads.
    lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(req.connect_timeout.count()));
    // Refuses up front when the server announces a larger size; on_body catches an answer whose
    // length was not announced.
    lib->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));
    lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    lib->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    lib->easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    lib->easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    lib->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    lib->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    lib->easy_setopt(curl, CURLOPT_USERAGENT, "Tavrin/" QUILLET_VERSION);
    if (settings_.extra_ca_file)
      lib->easy_setopt(curl, CURLOPT_CAINFO, settings_.extra_ca_file->c_str());
    // libcurl does not copy POSTFIELDS, so req.body must stay unchanged until easy_perform
    // returns. The explicit size lets a body hold NUL bytes, which would otherwise end it.
    if (req.method == "POST") {
      lib->easy_setopt(curl, CURLOPT_POST, 1L);
      lib->easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.c_str());
      lib->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else if (req.method != "GET") {
      // POSTFIELDS alone would send a POST; CUSTOMREQUEST replaces the verb, so a PUT with a body
      // goes out as PUT.
      lib->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      if (!req.body.empty()) {
        lib->easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.c_str());
        lib->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(req.body.size()));
      }
    }

    CURLcode rc = lib->easy_perform(curl);
    long status = 0;
    // The status and the verify result live in the handle, and the handle borrows the header list,
    // so these reads must come before the frees below.
    lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const bool certificate_dates =
        rc == CURLE_PEER_FAILED_VERIFICATION && refused_for_dates(*lib, curl);
    lib->slist_free_all(headers);
    lib->easy_cleanup(curl);

    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      return fail(HttpError{HttpError::Kind::TooLarge, "the answer is larger than allowed"});
    }
    // Codes not listed stay Transport. certificate_dates can be true only for
    // CURLE_PEER_FAILED_VERIFICATION, so it accompanies only the Tls kind.
    if (rc != CURLE_OK) {
      HttpError::Kind kind = HttpError::Kind::Transport;
      switch (rc) {
        case CURLE_URL_MALFORMAT: kind = HttpError::Kind::InvalidUrl; break;
        case CURLE_UNSUPPORTED_PROTOCOL:
          // The first address passed the scheme check above, so with redirects on, a refused
          // scheme can only be a redirect target (an https address sent on to http).
          kind = req.follow_redirects ? HttpError::Kind::Redirect : HttpError::Kind::InvalidUrl;
          break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: kind = HttpError::Kind::Connect; break;
        case CURLE_OPERATION_TIMEDOUT: kind = HttpError::Kind::Timeout; break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM: kind = HttpError::Kind::Tls; break;
        case CURLE_TOO_MANY_REDIRECTS: kind = HttpError::Kind::Redirect; break;
        default: break;
      }
      return fail(HttpError{kind, lib->easy_strerror(rc), certificate_dates});
    }
    if (status >= 300 && status < 400 && req.follow_redirects) {
      // Still a redirect after following: its target was refused.
      return fail(HttpError{HttpError::Kind::Redirect, "redirect to a refused address"});
    }
    return HttpResponse{status, std::move(t.body), std::move(t.headers)};
  }

 private:
  HttpSettings settings_;
};

}  // namespace

HttpSettings http_settings_from_environment() {
  HttpSettings s;
#ifdef QUILLET_DEV_BUILD
  // An empty variable counts as unset, and plain http needs exactly "1": "true" leaves it off.
  if (const char* ca = std::getenv("TAVRIN_DEV_CA_FILE"); ca && *ca) s.extra_ca_file = ca;
  if (const char* h = std::getenv("TAVRIN_DEV_ALLOW_HTTP"); h && std::string(h) == "1") {
    s.allow_plain_http_loopback = true;
  }
#endif
  return s;
}

std::shared_ptr<HttpClient> make_curl_http_client(HttpSettings settings) {
  return std::make_shared<CurlHttpClient>(std::move(settings));
}

}  // namespace quillet
