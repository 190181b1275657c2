/*
 * Talks to the account service and prepares what is sent to it. An origin is validated once into a
 * bare scheme, host and port, from which the sign-in address is built; requests go out as JSON,
 * and a token reply is accepted only after its status, syntax, types and contents have passed in
 * that order. Each exchange also feeds ServiceClock, which judges expiry times by the service's
 * time when this computer's clock may be off. The installation's identity is kept in a small file,
 * and device texts are cleaned before use.
 */
#include "auth/api.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "net/url.h"
#include "util/atomic_file.h"
#include "util/encoding.h"
#include "util/time.h"

namespace quillet::auth {

namespace {

// read_token_response compares exactly four characters, so a prefix of another length has to stop
// the build instead of making every token fail.
static_assert(kRefreshTokenPrefix.size() == 4 && kRefreshTokenPrefix[3] == '_',
              "the refresh-token prefix is three lower-case letters and an underscore");

// "installation.json" is under a hundred bytes; a hand-edited one has room to spare.
constexpr std::size_t kMaxInstallationFile = 16 * 1024;

constexpr const char* kNotAUrl = "API origin is not a URL";
constexpr const char* kNoHost = "API origin has no host";
constexpr const char* kNotHttps =
    "API origin must be https (plain http only for 127.0.0.1 in development)";
constexpr const char* kNotBare = "API origin must be scheme://host[:port] with nothing else";

// The scheme of text that begins like an absolute URL (ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
// and a colon), in lower case.
std::optional<std::string> url_scheme_prefix(std::string_view text) {
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() && (is_alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                             text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  // The colon must directly follow the scheme's characters: "Mailto:x" stops at index 6 and gives
  // "mailto", while "example.com/a:b" stops at the slash and gives nothing.
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  std::string scheme(text.substr(0, i));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

// URLs with these schemes are expected to name a host, so one that does not parse is reported as
// malformed and not as merely lacking a host.
bool is_special_scheme(const std::string& s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A non-negative number may be held as signed or unsigned, so both forms pass; -1 and 1.0 do not.
bool is_u64(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}
bool is_text_or_null(const Json* v) {
  return v == nullptr || v->is_null() || v->is_string();
}
// Call is_text_or_null first: `get` throws on a number, an object or another non-string value.
std::optional<std::string> optional_text(const Json* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return v->get<std::string>();
}
// The pointer leads into `object` and is valid only while that lives. A missing key gives nullptr,
// which is distinct from a key that is present with a JSON null.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The UUID of a usable "installation.json", in lower case: version 1 and a version-4 UUID.
// Hyphenated UUIDs in either case are read; anything else is unusable.
std::optional<std::string> usable_installation_id(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed.ok() || !parsed.value().value.is_object()) return std::nullopt;
  const Json& obj = parsed.value().value;
  // A repeated key leaves it open which value was meant, so it spoils the two keys that matter;
  // repeats elsewhere in the file are tolerated.
  for (const auto& d : parsed.value().duplicate_keys) {
    if (d == "/version" || d == "/installation_id") return std::nullopt;
  }
  const Json* version = member(obj, "version");
  const Json* id = member(obj, "installation_id");
  if (!version || !id || !is_u64(*version) || version->get<std::uint64_t>() > 0xFFFFFFFFu ||
      !id->is_string()) {
    return std::nullopt;
  }
  if (version->get<std::uint64_t>() != 1) return std::nullopt;
  std::string uuid = id->get<std::string>();
  // Only A to F are folded. Other capitals are not hexadecimal digits and are left for the UUID
  // check to refuse.
  for (char& c : uuid) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  // Index 14 is the version digit: eight digits, a hyphen, four digits and a hyphen come before
  // it. The format check runs first, so the index is in range.
  if (!is_lower_hyphenated_uuid(uuid) || uuid[14] != '4') return std::nullopt;
  return uuid;
}

// Removes one matching pair of quotes. Inside double quotes a backslash is dropped only before a
// backslash, a double quote, a dollar sign or a backtick, so \$5 becomes $5 but \n stays two
// characters. Single-quoted text keeps its backslashes, and a lone quote is returned unchanged.
std::string strip_os_release_quotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) {
        char n = value[i + 1];
        if (n == '\\' || n == '"' || n == '$' || n == '`') {
          out += n;
          ++i;
          continue;
        }
      }
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

// The text is returned unchecked; parse_api_origin is what validates an origin. An empty
// development variable counts as unset.
std::string configured_account_origin() {
#ifdef QUILLET_DEV_BUILD
  if (const char* dev = std::getenv("TAVRIN_DEV_ACCOUNT_ORIGIN"); dev && *dev) return dev;
#endif
  return QUILLET_ACCOUNT_ORIGIN;
}

Result<std::string> parse_api_origin(std::string_view text, bool allow_local_http) {
  std::string trimmed = trim_unicode_whitespace(text);
  auto url = parse_url(trimmed, /*any_scheme=*/true);
  if (!url) {
    // "mailto:x" is a URL without a host; curl, which wants "scheme://", refuses it.
    auto scheme = url_scheme_prefix(trimmed);
    if (scheme && !is_special_scheme(*scheme) && trimmed.find('\0') == std::string::npos) {
      return fail_text(kNoHost);
    }
    return fail_text(kNotAUrl);
  }

  std::string host = url->host;
  if (host.empty()) return fail_text(kNoHost);
  // Host names are compared and stored in their ASCII form; an internationalised name is given
  // in its punycode spelling.
  if (!is_ascii(host)) return fail_text(kNotAUrl);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  bool https = url->scheme == "https";
  bool local_http = url->scheme == "http" && allow_local_http && host == "127.0.0.1";
  if (!https && !local_http) return fail_text(kNotHttps);

  // curl drops an empty fragment, so its delimiter is looked for in the text itself; "#" can
  // stand nowhere else in an origin.
  if (url->has_user || url->has_password || url->has_options || url->has_query ||
      url->has_fragment || trimmed.find('#') != std::string::npos || url->path != "/") {
    return fail_text(kNotBare);
  }

  std::string origin = url->scheme + "://" + host;
  if (url->port) origin += ":" + *url->port;
  return origin;
}

ServiceClock::ServiceClock(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void ServiceClock::answered(std::optional<std::string_view> date) {
  std::optional<std::int64_t> seconds;
  if (date) seconds = parse_http_date(*date);
  // Read before waiting for the mutex, so that contention does not widen the gap between the reply
  // and its time mark.
  BootClock::time_point now = clock_->boot_now();
  std::lock_guard lock(mutex_);
  // The connection was made, so the certificate's dates were fine at this computer's time.
  dates_refused_ = false;
  // A missing or unreadable date keeps the earlier reference, which still advances with the boot
  // clock.
  if (seconds) reference_.emplace(*seconds, now);
}

void ServiceClock::refused_certificate_dates() {
  std::lock_guard lock(mutex_);
  // This matters only until a dated reply sets a reference: looks_wrong then compares times and no
  // longer consults the flag.
  dates_refused_ = true;
}

// Adds the boot time elapsed since the reference to the service's time. With a reference of 1000
// taken at boot second 50, boot second 80 gives 1030. The wall clock takes no part, so changing it
// does not move the result. Empty until a reply has carried a readable date.
std::optional<std::int64_t> ServiceClock::service_seconds() const {
  BootClock::time_point now = clock_->boot_now();
  std::lock_guard lock(mutex_);
  if (!reference_) return std::nullopt;
  auto since = std::chrono::duration_cast<std::chrono::seconds>(now - reference_->second);
  return reference_->first + since.count();
}

std::int64_t ServiceClock::wall_seconds() const {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(clock_->wall_now().time_since_epoch());
  return secs.count();
}

bool ServiceClock::looks_wrong() const {
  // service_seconds takes mutex_ itself, so it has to return before the lock below is taken;
  // calling it under that lock would lock the mutex twice.
  if (auto service = service_seconds()) {
    std::int64_t off = wall_seconds() - *service;
    // The factor 60 brings the tolerance to seconds. A difference of exactly the tolerance, in
    // either direction, still counts as right.
    return off > kTolerance.count() * 60 || -off > kTolerance.count() * 60;
  }
  std::lock_guard lock(mutex_);
  return dates_refused_;
}

// Three answers: yes, no, or empty when neither clock can be relied on. The service's time wins
// whenever it is known, and the wall clock is asked only when nothing speaks against it.
std::optional<bool> ServiceClock::reached(std::int64_t unix_seconds) const {
  if (auto service = service_seconds()) return *service >= unix_seconds;
  if (looks_wrong()) return std::nullopt;
  // A clock set before 1970 counts as second 0 instead of a negative time.
  return std::max<std::int64_t>(wall_seconds(), 0) >= unix_seconds;
}

Json token_request_json(const TokenRequest& r) {
  Json body = Json::object();
  body["app_code"] = r.app_code;
  body["code_verifier"] = r.code_verifier;
  body["installation_id"] = r.installation_id;
  body["device_name"] = r.device_name;
  // An unknown value is sent as an explicit null, so the key is present in every request.
  body["os_version"] = r.os_version ? Json(*r.os_version) : Json(nullptr);
  body["app_version"] = r.app_version ? Json(*r.app_version) : Json(nullptr);
  return body;
}

Json refresh_request_json(std::string_view installation_id, std::string_view refresh_token) {
  Json body = Json::object();
  body["installation_id"] = std::string(installation_id);
  body["refresh_token"] = std::string(refresh_token);
  return body;
}

// Succeeds whenever a reply arrives with a representable status: a 401 or a 500 is a result for
// the caller to read, not an error. Network means that no reply came; Invalid means that the body
// could not be written as JSON or the status was out of range.
Result<ApiResponse, ApiErrorKind> send_json_request(const AccountAgent& agent,
                                                    const std::string& url, const Json& body,
                                                    const std::optional<std::string>& bearer) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.emplace_back("Accept", "application/json");
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  // `dump` throws when a string is not valid UTF-8; that becomes an error value here, before
  // anything is sent.
  try {
    request.body = body.dump();
  } catch (const Json::exception&) {
    return fail(ApiErrorKind::Invalid);
  }
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("User-Agent", agent.user_agent);
  request.timeout = std::chrono::seconds(20);
  request.connect_timeout = std::chrono::seconds(10);
  request.max_body = kMaxReplyBytes;
  // A redirect comes back as its 3xx status, so the bearer token and the body are not sent on to
  // another address.
  request.follow_redirects = false;

  if (!agent.http) return fail(ApiErrorKind::Network);
  auto response = agent.http->send(request);
  if (!response.ok()) {
    // Only a failure over certificate dates hints at a wrong clock; a lost connection says nothing
    // about the time.
    if (agent.service_clock && response.error().certificate_dates)
      agent.service_clock->refused_certificate_dates();
    return fail(ApiErrorKind::Network);
  }
  // Any reply counts, whatever its status, since even a refusal shows that the connection was made
  // and may carry a date.
  if (agent.service_clock) {
    const auto& headers = response.value().headers;
    auto date = headers.find("date");
    agent.service_clock->answered(
        date == headers.end() ? std::nullopt : std::optional<std::string_view>(date->second));
  }
  long status = response.value().status;
  // Checked before narrowing to 16 bits, where 65536 would turn into 0.
  if (status < 0 || status > 0xFFFF) return fail(ApiErrorKind::Invalid);
  return ApiResponse{static_cast<std::uint16_t>(status), std::move(response.value().body)};
}

Result<ApiResponse, ApiErrorKind> send_token_request(const AccountAgent& agent,
                                                     const std::string& url,
                                                     const TokenRequest& request) {
  return send_json_request(agent, url, token_request_json(request), std::nullopt);
}

Result<TokenResponse, ApiErrorKind> read_token_response(std::uint16_t status,
                                                        std::string_view body) {
  // Unauthorized is kept apart from Invalid so that the caller can tell refused credentials from a
  // reply that makes no sense.
  if (status == 401) return fail(ApiErrorKind::Unauthorized);
  if (status != 200) return fail(ApiErrorKind::Invalid);

  auto parsed = parse_json_strict(body);
  // Stricter than the installation file: a repeated key anywhere refuses the whole reply.
  if (!parsed.ok() || !parsed.value().duplicate_keys.empty()) return fail(ApiErrorKind::Invalid);
  const Json& obj = parsed.value().value;
  if (!obj.is_object()) return fail(ApiErrorKind::Invalid);

  const Json* token_type = member(obj, "token_type");
  const Json* access_token = member(obj, "access_token");
  const Json* expires_in = member(obj, "expires_in");
  const Json* refresh_token = member(obj, "refresh_token");
  const Json* refresh_expires_at = member(obj, "refresh_expires_at");
  const Json* user = member(obj, "user");
  // Every required member is checked for presence and type before any is read, because the `get`
  // calls below throw on a mismatch.
  if (!token_type || !token_type->is_string() || !access_token || !access_token->is_string() ||
      !expires_in || !is_u64(*expires_in) || !refresh_token || !refresh_token->is_string() ||
      !refresh_expires_at || !refresh_expires_at->is_string()) {
    return fail(ApiErrorKind::Invalid);
  }

  TokenResponse out;
  // A missing or null user is accepted and leaves `out.user` unset; one that is present but
  // malformed refuses the reply.
  if (user && !user->is_null()) {
    if (!user->is_object()) return fail(ApiErrorKind::Invalid);
    const Json* id = member(*user, "id");
    const Json* email = member(*user, "email");
    const Json* name = member(*user, "display_name");
    if (!id || !id->is_string() || !is_text_or_null(email) || !is_text_or_null(name)) {
      return fail(ApiErrorKind::Invalid);
    }
    out.user = UserInfo{id->get<std::string>(), optional_text(email), optional_text(name)};
  }
  out.token_type = token_type->get<std::string>();
  out.access_token = access_token->get<std::string>();
  out.expires_in = expires_in->get<std::uint64_t>();
  out.refresh_token = refresh_token->get<std::string>();
  out.refresh_expires_at = refresh_expires_at->get<std::string>();

  // The comparison is exact, so "bearer" in lower case is refused. The length is tested before the
  // prefix is compared.
  if (out.token_type != "Bearer" || out.access_token.empty() || out.refresh_token.size() < 4 ||
      std::string_view(out.refresh_token).substr(0, 4) != kRefreshTokenPrefix) {
    return fail(ApiErrorKind::Invalid);
  }
  return out;
}

// Works on bytes, so a character outside ASCII gives one escape for each of its bytes: "é" becomes
// %C3%A9. A space becomes a plus sign and "~" becomes %7E.
std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char shifted right by four would index before the start
  // of kHex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string sign_in_start_url(std::string_view origin, std::string_view code_challenge,
                              std::string_view state, std::string_view redirect_uri,
                              std::string_view installation_id) {
  std::string url(origin);
  url += "/v1/auth/google/start?";
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"code_challenge", code_challenge}, {"code_challenge_method", "S256"}, {"state", state},
      {"redirect_uri", redirect_uri},     {"device_id", installation_id},
  };
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) url += '&';
    first = false;
    url += form_urlencode(name);
    url += '=';
    url += form_urlencode(value);
  }
  return url;
}

Result<std::string> load_or_create_installation_id(const std::filesystem::path& folder) {
  const auto path = folder / "installation.json";
  // Read with a bound and only as this user's regular file: a link, a FIFO or an endless file
  // planted under the name is replaced (the name, never what a link points at), unread.
  auto file = files::read_private_file(path, kMaxInstallationFile);
  if (!file.ok()) {
    // Permission or I/O trouble is not a missing identity: replacing the file now would lose
    // the installation's registration for good.
    return fail_text(file.error().text);
  }
  // A missing file, one of another kind and one whose text is unusable all fall through to a new
  // identity.
  if (file.value().kind == files::PrivateFile::Kind::Read) {
    if (auto id = usable_installation_id(file.value().bytes)) return *id;
  }

  std::string id = uuid_v4();
  if (Status st = files::make_private_dirs(folder); !st.ok()) return fail(st.error());
  // A temporary name, synced, renamed over the file and the folder synced: a power cut leaves
  // the old identity or the new one, never an empty file that would be replaced by a third.
  std::string content = "{\n  \"version\": 1,\n  \"installation_id\": \"" + id + "\"\n}";
  // The identity is returned only once it is stored; otherwise the next start would find nothing
  // and make a different one.
  if (Status st = files::write_atomically(path, content); !st.ok()) return fail(st.error());
  return id;
}

// Drops control characters, trims and shortens; empty when nothing is left. The text must be valid
// UTF-8, as lengths are taken from the lead bytes alone. Dropped characters leave no gap: "a", a
// tab and "b" give "ab".
std::optional<std::string> clean_text(std::string_view text, std::size_t max_chars) {
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    // Keeps a sequence cut off at the end within the text; when only one byte remains, `len` is 1
    // and the next byte is not read.
    len = std::min(len, text.size() - i);
    char32_t cp = c;
    // Only two-byte sequences need decoding, since the controls from 128 to 159 lie there: C2 85
    // gives 133 and is dropped. Longer sequences leave `cp` at their lead byte, 224 or more, which
    // passes as no control.
    if (len == 2) cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
    bool control = cp < 32 || (cp >= 127 && cp <= 159);
    if (!control) kept.append(text.substr(i, len));
    i += len;
  }
  std::string out = trim_unicode_whitespace(kept);
  // Trimmed again because the cut can expose a space: "ab cd" cut to three characters is "ab " and
  // ends as "ab".
  out = trim_unicode_whitespace(utf8_prefix(out, max_chars));
  if (out.empty()) return std::nullopt;
  return out;
}

// Prefers PRETTY_NAME, then NAME with VERSION_ID: NAME=Linux and VERSION_ID=12 give "Linux 12". An
// empty value counts as missing, and when a key is repeated the last line wins.
std::optional<std::string> os_release_description(std::string_view text) {
  std::optional<std::string> pretty, name, version_id;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Without a final newline `end` is the text's size, so `start` passes it and the loop ends.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string value = strip_os_release_quotes(line.substr(eq + 1));
    if (key == "PRETTY_NAME") pretty = value;
    if (key == "NAME") name = value;
    if (key == "VERSION_ID") version_id = value;
  }
  if (pretty && !pretty->empty()) return pretty;
  if (name && !name->empty()) {
    return version_id && !version_id->empty() ? *name + " " + *version_id : *name;
  }
  return std::nullopt;
}

DeviceInfo device_info(const platform::SystemInfo& system, std::string_view app_version) {
  DeviceInfo info;
  auto host = system.host_name();
  std::optional<std::string> name;
  // clean_text needs valid UTF-8, so a host name that is not falls back to the fixed name, as does
  // one with nothing left after cleaning.
  if (host && is_valid_utf8(*host)) name = clean_text(*host, 100);
  info.device_name = name.value_or("Linux PC");
  // An unreadable or undecodable release text leaves os_version empty; unlike the device name, it
  // has no substitute.
  if (auto release = system.os_release(); release && is_valid_utf8(*release)) {
    if (auto description = os_release_description(*release))
      info.os_version = clean_text(*description, 64);
  }
  info.app_version = clean_text(app_version, 64);
  return info;
}

}  // namespace quillet::auth
