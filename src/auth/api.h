#pragma once
// Everything the host knows about the account service and sends to it: the origin setting and
// its validation, the shared HTTP agent, the request bodies and the one reply it reads, the
// sign-in start address, the installation identity in "installation.json" and the description
// of this computer sent at sign-in.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platform/system_info.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/result.h"

namespace quillet::auth {

// The account service's fixed prefix of refresh tokens (a setting of the build).
inline constexpr std::string_view kRefreshTokenPrefix = QUILLET_REFRESH_TOKEN_PREFIX;

// The origin this build talks to: the build setting, or in development builds
// TAVRIN_DEV_ACCOUNT_ORIGIN when set. Not validated yet.
std::string configured_account_origin();

// scheme://host[:port], the port only when it is not the scheme's default. https only, except
// http://127.0.0.1 when `allow_local_http`. The error is one of four fixed messages.
Result<std::string> parse_api_origin(std::string_view text, bool allow_local_http);

enum class ApiErrorKind : std::uint8_t { Unauthorized = 0, Network = 1, Invalid = 2 };

struct ApiResponse {
  std::uint16_t status = 0;
  std::string body;  // at most kMaxReplyBytes
};

inline constexpr std::size_t kMaxReplyBytes = 65'536;

struct UserInfo {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

struct TokenResponse {
  std::string token_type;
  std::string access_token;
  std::uint64_t expires_in = 0;
  std::string refresh_token;
  std::string refresh_expires_at;
  std::optional<UserInfo> user;
};

struct DeviceInfo {
  std::string device_name;  // never empty
  std::optional<std::string> os_version;
  std::optional<std::string> app_version;
};

struct TokenRequest {
  std::string app_code;
  std::string code_verifier;
  std::string installation_id;  // lower-case hyphenated
  std::string device_name;
  std::optional<std::string> os_version;
  std::optional<std::string> app_version;
};

// What the account service's answers tell of this computer's clock. An answer's Date header gives
// the service's time, which is carried forward on the boot-time clock (it counts a sleep and
// ignores a change of the wall clock), so the service's time stays known between answers and a
// clock set right meanwhile is seen at once. A connection refused because the service's
// certificate is outside its dates says that the clock is wrong without saying by how much.
// Thread: any.
class ServiceClock {
 public:
  // A clock this far from the service's is wrong; answers take seconds, not minutes.
  static constexpr std::chrono::minutes kTolerance{5};

  explicit ServiceClock(std::shared_ptr<Clock> clock);

  // The service answered; `date` is its Date header, if it sent one.
  void answered(std::optional<std::string_view> date);
  // A connection failed on the certificate's dates.
  void refused_certificate_dates();

  // The service's time now in Unix seconds, once an answer's Date was read.
  std::optional<std::int64_t> service_seconds() const;
  // This computer's clock looks wrong: more than the tolerance from the service's time, or, while
  // that is unknown, the last connection was refused on the certificate's dates.
  bool looks_wrong() const;
  // Whether `unix_seconds` has come by the service's time where known, else by this computer's;
  // none while this computer's clock looks wrong and the service's time is unknown.
  std::optional<bool> reached(std::int64_t unix_seconds) const;

 private:
  std::int64_t wall_seconds() const;

  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  // The service's time at a reading of the boot-time clock.
  std::optional<std::pair<std::int64_t, BootClock::time_point>> reference_;
  bool dates_refused_ = false;
};

// The HTTP agent every account-service call shares: 20 s per call, 10 s to connect, no
// redirects followed, a fixed user agent. Every answer and every certificate refused on its
// dates is told to `service_clock` (when set).
struct AccountAgent {
  std::shared_ptr<HttpClient> http;
  std::string user_agent;  // "Tavrin-desktop/0.1.1"
  std::shared_ptr<ServiceClock> service_clock;
};

// The request bodies as JSON objects, keys in their fixed order.
Json token_request_json(const TokenRequest& request);
Json refresh_request_json(std::string_view installation_id, std::string_view refresh_token);

// One POST with "Accept", an optional bearer token and `body` as compact JSON. A body that cannot
// be encoded (text that is not UTF-8) fails as Invalid before anything is sent. Thread: a
// blocking-work worker; the call blocks for up to 20 seconds.
Result<ApiResponse, ApiErrorKind> send_json_request(const AccountAgent& agent,
                                                    const std::string& url, const Json& body,
                                                    const std::optional<std::string>& bearer);
Result<ApiResponse, ApiErrorKind> send_token_request(const AccountAgent& agent,
                                                     const std::string& url,
                                                     const TokenRequest& request);

// 401 → Unauthorized; any status but 200 → Invalid; a 200 whose body fails a check → Invalid.
Result<TokenResponse, ApiErrorKind> read_token_response(std::uint16_t status,
                                                        std::string_view body);

// application/x-www-form-urlencoded, as an HTML form submits it.
std::string form_urlencode(std::string_view text);

std::string sign_in_start_url(std::string_view origin, std::string_view code_challenge,
                              std::string_view state, std::string_view redirect_uri,
                              std::string_view installation_id);

// The installation's UUID (lower-case hyphenated) from "installation.json" in `folder`, or a new
// one written there when the file is missing or its content unusable. Any other failure to read
// the file, or to write a new one, is an error and leaves the file as it was.
Result<std::string> load_or_create_installation_id(const std::filesystem::path& folder);

// Control characters removed, white space trimmed, cut to `max_chars` scalar values; none when
// nothing is left. `text` must be UTF-8.
std::optional<std::string> clean_text(std::string_view text, std::size_t max_chars);

// The release's description from os-release text: PRETTY_NAME, else NAME and VERSION_ID.
std::optional<std::string> os_release_description(std::string_view os_release_text);

// The description of this computer; never fails.
DeviceInfo device_info(const platform::SystemInfo& system, std::string_view app_version);

}  // namespace quillet::auth
