#include "auth/manager.h"

#include <future>
#include <limits>

#include "util/encoding.h"
#include "util/time.h"

namespace quillet::auth {

namespace {

using std::chrono::seconds;

constexpr std::int64_t kDefaultRefreshLifetime = 5'184'000;  // 60 days

AuthState error_state(std::string code) {
  return AuthState{AuthStatus::AuthError, std::nullopt, std::move(code)};
}
AuthState plain_state(AuthStatus status) {
  return AuthState{status, std::nullopt, std::nullopt};
}

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_text_or_null(const Json* v) {
  return v == nullptr || v->is_null() || v->is_string();
}
std::optional<std::string> optional_text(const Json* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

// ---- the stored session ---------------------------------------------------------------------

Result<std::string> encode_stored_session(const StoredSession& s) {
  Json j = Json::object();
  j["version"] = s.version;
  j["refresh_token"] = s.refresh_token;
  j["refresh_expires_at"] = s.refresh_expires_at;
  j["user_id"] = s.user_id;
  j["email"] = s.email ? Json(*s.email) : Json(nullptr);
  j["display_name"] = s.display_name ? Json(*s.display_name) : Json(nullptr);
  try {
    return j.dump();
  } catch (const Json::exception&) {
    return fail_text("the session holds text that is not UTF-8");
  }
}

std::optional<StoredSession> decode_stored_session(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed.ok() || !parsed.value().duplicate_keys.empty()) return std::nullopt;
  const Json& obj = parsed.value().value;
  if (!obj.is_object()) return std::nullopt;
  const Json* version = member(obj, "version");
  const Json* token = member(obj, "refresh_token");
  const Json* expires = member(obj, "refresh_expires_at");
  const Json* user_id = member(obj, "user_id");
  const Json* email = member(obj, "email");
  const Json* name = member(obj, "display_name");
  if (!version || !version->is_number_integer() ||
      (version->is_number_unsigned() ? version->get<std::uint64_t>() > 0xFFFFFFFFu
                                     : version->get<std::int64_t>() < 0) ||
      !token || !token->is_string() || !expires || !expires->is_number_integer() ||
      (expires->is_number_unsigned() &&
       expires->get<std::uint64_t>() >
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) ||
      !user_id || !user_id->is_string() || !is_text_or_null(email) || !is_text_or_null(name)) {
    return std::nullopt;
  }
  StoredSession s;
  s.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  if (s.version != 1) return std::nullopt;
  s.refresh_token = token->get<std::string>();
  s.refresh_expires_at = expires->get<std::int64_t>();
  s.user_id = user_id->get<std::string>();
  s.email = optional_text(email);
  s.display_name = optional_text(name);
  return s;
}

AuthUser auth_user_from_session(const StoredSession& s) {
  return AuthUser{s.user_id, s.email, s.display_name};
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::duration_cast<seconds>(t.time_since_epoch()).count();
  return secs < 0 ? 0 : secs;
}

std::int64_t parse_refresh_expiry(std::string_view text, std::int64_t now_unix_seconds) {
  if (auto t = parse_rfc3339(text)) return *t;
  return now_unix_seconds + kDefaultRefreshLifetime;
}

// ---- the manager ------------------------------------------------------------------------------

AuthManager::AuthManager(AuthManagerConfig config, platform::CredentialKey credential)
    : config_(std::move(config)), credential_(std::move(credential)) {
  if (!config_.agent.service_clock)
    config_.agent.service_clock = std::make_shared<ServiceClock>(config_.clock);
}

AuthManager::~AuthManager() = default;

void AuthManager::set_auth_state(AuthState state) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == state) return;
    state_ = state;
  }
  if (config_.listener) config_.listener(state);
}

AuthState AuthManager::current_auth_state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<std::string> AuthManager::valid_access_token() const {
  auto now = config_.clock->mono_now();
  std::lock_guard lock(mutex_);
  if (access_token_ && now + kTokenMargin < access_expires_at_) return access_token_;
  return std::nullopt;
}

Status AuthManager::begin_sign_in() {
  std::uint64_t task_id = 0;
  std::uint64_t start_generation = 0;
  std::optional<CancelReceiver> receiver;
  AuthState announced;
  {
    std::lock_guard lock(mutex_);
    switch (state_.status) {
      case AuthStatus::SigningIn: return fail_text("sign_in_in_progress");
      case AuthStatus::SignedIn:
      case AuthStatus::OfflineAuthenticated: return fail_text("already_signed_in");
      case AuthStatus::Checking:
      case AuthStatus::SigningOut: return fail_text("busy");
      case AuthStatus::SignedOut:
      case AuthStatus::AuthError: break;
    }
    auto [sender, recv] = make_cancel_signal();
    receiver = std::move(recv);
    task_id = ++next_task_id_;
    pending_sign_in_.reset();  // an older sender still here ends its wait like a cancel
    pending_sign_in_.emplace(PendingSignIn{task_id, std::move(sender)});
    start_generation = generation_.load();
    state_ = plain_state(AuthStatus::SigningIn);
    announced = state_;
  }
  if (config_.listener) config_.listener(announced);
  config_.spawn([self = shared_from_this(), cancel = *receiver, task_id, start_generation] {
    self->run_browser_sign_in(cancel, task_id, start_generation);
  });
  return {};
}

void AuthManager::cancel_sign_in() {
  std::optional<PendingSignIn> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(pending_sign_in_);
  }
  if (taken) taken->sender.fire();
}

void AuthManager::run_browser_sign_in(CancelReceiver cancel, std::uint64_t task_id,
                                      std::uint64_t start_generation) {
  finish_sign_in(obtain_tokens(cancel), task_id, start_generation);
}

void AuthManager::finish_sign_in(std::variant<TokenGrant, AuthState> outcome, std::uint64_t task_id,
                                 std::uint64_t start_generation) {
  // Saving, installing and announcing happen under the refresh lock and only while no sign-out
  // has run since this sign-in began: a sign-out that answered must leave the user signed out,
  // in the store as in memory.
  std::lock_guard refresh(refresh_mutex_);
  const bool current = generation_.load() == start_generation;
  AuthState final_state;
  if (auto* grant = std::get_if<TokenGrant>(&outcome)) {
    if (current) {
      if (save_stored_session(grant->session).ok()) {
        install_tokens(grant->reply, grant->session);
        refresh_guarded_.save_pending = false;
        generation_.fetch_add(1);
        final_state =
            AuthState{AuthStatus::SignedIn, auth_user_from_session(grant->session), clock_notice()};
      } else {
        final_state = error_state(storage_failure());
      }
    }
  } else {
    final_state = std::get<AuthState>(std::move(outcome));
    // A service out of reach because of this computer's clock (its certificate refused for its
    // dates) is said as such: trying again will not help until the clock is set right.
    if (final_state.error == "network" && config_.agent.service_clock->looks_wrong())
      final_state.error = "clock";
  }
  {
    // Only this task's own sender: a newer sign-in's stays where it is.
    std::lock_guard lock(mutex_);
    if (pending_sign_in_ && pending_sign_in_->task_id == task_id) pending_sign_in_.reset();
  }
  if (current) set_auth_state(final_state);
}

void AuthManager::install_tokens(const TokenResponse& reply, const StoredSession& session) {
  auto now = config_.clock->mono_now();
  // A lifetime too long to represent is held as "never expires" instead of wrapping around.
  auto room =
      std::chrono::duration_cast<seconds>(std::chrono::steady_clock::time_point::max() - now);
  auto expires_at = reply.expires_in >= static_cast<std::uint64_t>(room.count())
                        ? std::chrono::steady_clock::time_point::max()
                        : now + seconds(static_cast<std::int64_t>(reply.expires_in));
  std::lock_guard lock(mutex_);
  access_token_ = reply.access_token;
  access_expires_at_ = expires_at;
  session_ = session;
}

void AuthManager::session_keeper_loop() {
  set_auth_state(AuthState{});
  restore_session_at_start();
  // The period counts from the end of the previous cycle.
  while (config_.clock->wait_for(kKeeperPeriod, &stop_) && !stop_.stop_requested()) keeper_cycle();
}

void AuthManager::keeper_cycle() {
  retry_pending_save();
  // The generation is read before the state, so that a sign-out between the two makes the
  // refresh below stand down instead of acting on a state that is gone.
  std::uint64_t generation = generation_.load();
  AuthStatus status = current_auth_state().status;
  if (status == AuthStatus::OfflineAuthenticated ||
      (status == AuthStatus::SignedIn && !valid_access_token())) {
    (void)refresh_session(generation);
    return;
  }
  std::lock_guard refresh(refresh_mutex_);
  if (generation_.load() == generation) update_clock_notice();
}

void AuthManager::update_clock_notice() {
  AuthState state = current_auth_state();
  if (!is_authenticated(state.status)) return;
  state.error = clock_notice();
  set_auth_state(std::move(state));
}

std::optional<std::string> AuthManager::clock_notice() const {
  if (config_.agent.service_clock->looks_wrong()) return std::string("clock");
  return std::nullopt;
}

bool AuthManager::lifetime_over(const StoredSession& session) const {
  return config_.agent.service_clock->reached(session.refresh_expires_at).value_or(false);
}

void AuthManager::restore_session_at_start() {
  std::uint64_t generation = generation_.load();
  if (!installation_id().ok()) {
    // No session can be refreshed or begun without it: the gate says why, and its sign-in
    // makes the identity again.
    std::lock_guard refresh(refresh_mutex_);
    if (generation_.load() == generation) set_auth_state(error_state(storage_failure()));
    return;
  }
  auto loaded = load_stored_session();
  {
    std::lock_guard refresh(refresh_mutex_);
    if (generation_.load() != generation) return;  // a sign-out has decided the state already
    if (!loaded.ok()) return set_auth_state(error_state("storage"));
    if (!loaded.value()) return set_auth_state(plain_state(AuthStatus::SignedOut));
    // Asked of the service even when this computer's clock says the session has run out: the
    // clock may be wrong, and only the service's refusal loses the session.
    std::lock_guard lock(mutex_);
    session_ = *loaded.value();
  }
  (void)refresh_session(generation);
}

void AuthManager::retry_pending_save() {
  std::lock_guard refresh(refresh_mutex_);
  if (!refresh_guarded_.save_pending) return;
  std::optional<StoredSession> session;
  {
    std::lock_guard lock(mutex_);
    session = session_;
  }
  if (!session || save_stored_session(*session).ok()) refresh_guarded_.save_pending = false;
}

RefreshOutcome AuthManager::refresh_session(std::uint64_t remembered_generation) {
  std::lock_guard refresh(refresh_mutex_);
  if (generation_.load() != remembered_generation) return refresh_guarded_.last;

  std::optional<StoredSession> copy;
  {
    std::lock_guard lock(mutex_);
    copy = session_;
  }
  RefreshOutcome outcome = RefreshOutcome::SignedOut;
  AuthState next = plain_state(AuthStatus::SignedOut);
  if (copy) {
    // A session is only ever restored or installed once the identity was had, so the identity
    // is there; should it not be, the request cannot be made, as with no network.
    auto identity = installation_id();
    auto response = identity.ok() ? post_account_api(
                                        "/v1/auth/refresh",
                                        refresh_request_json(identity.value(), copy->refresh_token),
                                        std::nullopt)
                                  : Result<ApiResponse, ApiErrorKind>(fail(ApiErrorKind::Network));
    Result<TokenResponse, ApiErrorKind> reply =
        response.ok() ? read_token_response(response.value().status, response.value().body)
                      : Result<TokenResponse, ApiErrorKind>(fail(response.error()));
    if (reply.ok()) {
      StoredSession fresh = *copy;
      fresh.refresh_token = reply.value().refresh_token;
      fresh.refresh_expires_at =
          parse_refresh_expiry(reply.value().refresh_expires_at, wall_seconds());
      // Kept in memory either way; an unsaved session is saved again on the next keeper cycle
      // so that the store does not keep a refresh token the service has already replaced.
      refresh_guarded_.save_pending = !save_stored_session(fresh).ok();
      install_tokens(reply.value(), fresh);
      outcome = RefreshOutcome::Refreshed;
      next = AuthState{AuthStatus::SignedIn, auth_user_from_session(fresh), clock_notice()};
    } else if (reply.error() == ApiErrorKind::Unauthorized) {
      clear_session(refresh_guarded_);
    } else if (lifetime_over(*copy)) {
      // Offline mode ends with the session's lifetime, but the stored session stays: a clock
      // that is wrong in a way no answer has shown must not lose it, and the service refuses it
      // at the next start if it has really run out.
      std::lock_guard lock(mutex_);
      access_token_.reset();
      session_.reset();
    } else {
      {
        std::lock_guard lock(mutex_);
        access_token_.reset();
      }
      outcome = RefreshOutcome::Offline;
      next = AuthState{AuthStatus::OfflineAuthenticated, auth_user_from_session(*copy),
                       clock_notice()};
    }
  }
  refresh_guarded_.last = outcome;
  // Raised before the announcement: a sign-in accepted right after it must not take this
  // refresh for a sign-out that happened during its own run.
  generation_.fetch_add(1);
  set_auth_state(next);
  return outcome;
}

void AuthManager::sign_out() {
  cancel_sign_in();
  std::lock_guard refresh(refresh_mutex_);
  // A sign-in accepted while this waited for the lock is stopped too.
  cancel_sign_in();
  set_auth_state(plain_state(AuthStatus::SigningOut));
  if (auto token = valid_access_token()) {
    (void)post_account_api("/v1/auth/logout", Json::object(), token);
  }
  clear_session(refresh_guarded_);
  generation_.fetch_add(1);
  set_auth_state(plain_state(AuthStatus::SignedOut));
}

void AuthManager::clear_session(RefreshGuarded& guarded) {
  (void)delete_stored_session();
  {
    std::lock_guard lock(mutex_);
    access_token_.reset();
    session_.reset();
  }
  guarded.save_pending = false;
}

Result<std::string> AuthManager::installation_id() {
  std::lock_guard lock(identity_mutex_);
  if (config_.installation_id.empty()) {
    if (!config_.load_installation_id) return fail_text("no installation identity");
    auto made = config_.load_installation_id();
    if (!made.ok()) return made;
    config_.installation_id = std::move(made.value());
  }
  return config_.installation_id;
}

std::string AuthManager::storage_failure() const {
  return config_.disk_full && config_.disk_full() ? "disk_full" : "storage";
}

Result<std::optional<StoredSession>> AuthManager::load_stored_session() {
  if (!config_.credentials) return fail_text("storage");
  auto secret = config_.credentials->read(credential_);
  if (!secret.ok()) {
    if (secret.error().kind == platform::CredentialError::Kind::NotFound) {
      return std::optional<StoredSession>();
    }
    return fail_text("storage");
  }
  auto session = decode_stored_session(secret.value());
  // An account id of another form is refused here as the sign-in refuses it: it could never
  // open its data, so restoring it would only lead the user to a page they cannot leave.
  if (!session || !is_lower_hyphenated_uuid(session->user_id)) {
    (void)delete_stored_session();
    return std::optional<StoredSession>();
  }
  return session;
}

Status AuthManager::save_stored_session(const StoredSession& session) {
  auto text = encode_stored_session(session);
  if (!text.ok() || !config_.credentials) return fail_text("storage");
  if (!config_.credentials->write(credential_, text.value()).ok()) return fail_text("storage");
  return {};
}

Status AuthManager::delete_stored_session() {
  if (!config_.credentials) return fail_text("storage");
  if (!config_.credentials->remove(credential_).ok()) return fail_text("storage");
  return {};
}

void AuthManager::shutdown() {
  stop_.request_stop();
  cancel_sign_in();
}

Result<ApiResponse, ApiErrorKind> AuthManager::post_account_api(
    std::string_view path, const Json& body, const std::optional<std::string>& bearer) {
  std::string url = config_.api_origin + std::string(path);
  return on_blocking_pool([agent = config_.agent, url, body, bearer] {
    return send_json_request(agent, url, body, bearer);
  });
}

Result<ApiResponse, ApiErrorKind> AuthManager::on_blocking_pool(
    std::function<Result<ApiResponse, ApiErrorKind>()> call) {
  // A worker that throws, or a pool that drops the work unrun, counts as a failed network call.
  using Answer = Result<ApiResponse, ApiErrorKind>;
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  try {
    config_.spawn_blocking([promise, call = std::move(call)] {
      try {
        promise->set_value(call());
      } catch (...) {
        promise->set_value(fail(ApiErrorKind::Network));
      }
    });
    return future.get();
  } catch (...) {
    return fail(ApiErrorKind::Network);
  }
}

std::int64_t AuthManager::wall_seconds() const {
  return unix_seconds(config_.clock->wall_now());
}

}  // namespace quillet::auth
