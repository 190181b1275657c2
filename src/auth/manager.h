#pragma once
// The authentication core: one AuthManager per process holds the state, the pending browser
// sign-in, the in-memory tokens and the stored refresh session, and runs the keeper loop, the
// refresh and the sign-out.
//
// Locks: `refresh_mutex_` (one holder at a time, held across refresh and logout requests and
// credential-store calls) is always taken before `mutex_`; `mutex_` is only held to compare, copy
// or replace its fields, never across a network call, a credential-store call, a wait or the
// state listener. `identity_mutex_` is taken last and alone, around the identity's file.
//
// The installation identity is read or made when first needed and kept from then on. A start
// that cannot make it (a full disk) announces auth_error and leaves the manager running, so that
// the next sign-in makes it again once there is room; failures to keep something on the disk
// are named "disk_full" while the disk of the user's files has no room left.
//
// The local clock decides nothing alone about the stored session: at start the service is asked
// whatever the clock says, the stored session is deleted only when the service refuses it (or at
// sign-out), and its lifetime is judged by the service's time where an answer told it
// (ServiceClock). While this computer's clock looks wrong the authenticated states and a
// sign-in that failed on the network carry the code "clock", so that the page can say so.
//
// The generation count orders everything that changes the session. It rises with every refresh
// that ran, every sign-out and every sign-in that installed a session, always under
// `refresh_mutex_` and before the new state is announced. Work that began under an older
// generation and finds a newer one (a sign-out happened meanwhile) changes nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "auth/api.h"
#include "auth/loopback.h"
#include "auth/mod.h"
#include "platform/browser_opener.h"
#include "platform/credential_store.h"
#include "util/clock.h"

namespace quillet::auth {

// The refresh session kept in the credential store. The access token is never stored.
struct StoredSession {
  std::uint32_t version = 1;
  std::string refresh_token;
  std::int64_t refresh_expires_at = 0;  // Unix seconds, UTC
  std::string user_id;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// Compact JSON with the keys in declared order; fails only on text that is not UTF-8.
Result<std::string> encode_stored_session(const StoredSession& session);
// None when the text breaks the reading rules or its version is not 1.
std::optional<StoredSession> decode_stored_session(std::string_view text);
AuthUser auth_user_from_session(const StoredSession& session);

// Whole seconds since the Unix epoch; a time before 1970 counts as 0.
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);
// The refresh expiry of a token reply; a text that does not parse counts as 60 days from now.
std::int64_t parse_refresh_expiry(std::string_view text, std::int64_t now_unix_seconds);

enum class RefreshOutcome : std::uint8_t { Refreshed = 0, Offline = 1, SignedOut = 2 };

using Spawner = std::function<void(std::function<void()>)>;

struct AuthManagerConfig {
  std::string api_origin;  // validated
  AccountAgent agent;
  DeviceInfo device;
  std::string installation_id;  // lower-case hyphenated; empty until made
  // Reads or makes the installation identity while `installation_id` is empty. Thread: a
  // runtime worker.
  std::function<Result<std::string>()> load_installation_id;
  // Whether the disk that holds the user's files has no room left. Thread: any.
  std::function<bool()> disk_full;
  std::shared_ptr<platform::CredentialStore> credentials;
  std::shared_ptr<platform::BrowserOpener> browser;
  std::shared_ptr<Clock> clock;
  Spawner spawn;           // runtime tasks
  Spawner spawn_blocking;  // the blocking-work pool
  std::function<void(const AuthState&)> listener;
  std::chrono::milliseconds sign_in_timeout{std::chrono::seconds(300)};
};

class AuthManager : public std::enable_shared_from_this<AuthManager> {
 public:
  static inline constexpr std::chrono::seconds kKeeperPeriod{60};
  static inline constexpr std::chrono::seconds kTokenMargin{120};

  AuthManager(AuthManagerConfig config, platform::CredentialKey credential);
  ~AuthManager();

  const std::string& api_origin() const { return config_.api_origin; }
  // The installation identity; made on first need, and tried again at the next need after a
  // failure. Thread: any but the event loop (it may write the identity's file).
  Result<std::string> installation_id();
  std::uint64_t generation() const { return generation_.load(); }

  // Stores `state` and announces it, unless it equals the stored one. Thread: any.
  void set_auth_state(AuthState state);
  AuthState current_auth_state() const;
  // The access token while more than 120 s of its validity remain.
  std::optional<std::string> valid_access_token() const;

  // Accepts a sign-in from signed_out or auth_error, announces signing_in and starts the browser
  // sign-in task; otherwise refuses with "sign_in_in_progress", "already_signed_in" or "busy".
  Status begin_sign_in();
  // Tells a running browser sign-in to stop. Never fails; no state change of its own.
  void cancel_sign_in();

  // The keeper task: restores the stored session, then every 60 s refreshes when needed and
  // says when the clock has come right or gone wrong. Runs until shutdown(). Thread: a runtime
  // worker, for good.
  void session_keeper_loop();
  // Its two steps: the start-up restore and one cycle after a sleep.
  void restore_session_at_start();
  void keeper_cycle();
  // One single-flight refresh. `remembered_generation` is the generation the caller saw when it
  // decided to refresh; when it has changed by the time the lock is held, nothing is done.
  RefreshOutcome refresh_session(std::uint64_t remembered_generation);
  // auth_sign_out's steps; never fails.
  void sign_out();

  // The credential entry. load: none when there is no usable session (an unusable text, or one
  // whose account id is not the lower-case hyphenated form, is deleted); a failure when the store
  // could not be read.
  Result<std::optional<StoredSession>> load_stored_session();
  Status save_stored_session(const StoredSession& session);
  Status delete_stored_session();

  // Ends the keeper loop and a waiting sign-in. The process never needs it (it ends with the
  // exit request); tests and embedders call it before the runtime is torn down.
  void shutdown();

 private:
  struct PendingSignIn {
    std::uint64_t task_id;
    CancelSender sender;
  };
  struct RefreshGuarded {
    RefreshOutcome last = RefreshOutcome::SignedOut;
    bool save_pending = false;  // the in-memory session is newer than the stored one
  };
  struct TokenGrant {
    TokenResponse reply;
    StoredSession session;
  };

  void run_browser_sign_in(CancelReceiver cancel, std::uint64_t task_id,
                           std::uint64_t start_generation);
  // Steps 1 to 11 of the sign-in: the tokens and the new session, or the final state.
  std::variant<TokenGrant, AuthState> obtain_tokens(const CancelReceiver& cancel);
  void finish_sign_in(std::variant<TokenGrant, AuthState> outcome, std::uint64_t task_id,
                      std::uint64_t start_generation);

  void retry_pending_save();
  // The code of something that could not be kept on the disk: "disk_full" while the disk has no
  // room left, else "storage".
  std::string storage_failure() const;
  // An authenticated state that says whether this computer's clock looks wrong now; announced
  // when that has changed since. Caller holds refresh_mutex_.
  void update_clock_notice();
  // "clock" while this computer's clock looks wrong, else none.
  std::optional<std::string> clock_notice() const;
  // A session past its lifetime by the service's time where known, else by this computer's;
  // not past while this computer's clock looks wrong and the service's time is unknown.
  bool lifetime_over(const StoredSession& session) const;
  // Deletes the entry (failure ignored) and drops the in-memory tokens and session.
  // Caller holds refresh_mutex_.
  void clear_session(RefreshGuarded& guarded);
  void install_tokens(const TokenResponse& reply, const StoredSession& session);

  Result<ApiResponse, ApiErrorKind> post_account_api(std::string_view path, const Json& body,
                                                     const std::optional<std::string>& bearer);
  Result<ApiResponse, ApiErrorKind> on_blocking_pool(
      std::function<Result<ApiResponse, ApiErrorKind>()> call);
  std::int64_t wall_seconds() const;

  AuthManagerConfig config_;
  platform::CredentialKey credential_;

  mutable std::mutex mutex_;
  std::optional<PendingSignIn> pending_sign_in_;
  std::uint64_t next_task_id_ = 0;
  AuthState state_;
  std::optional<std::string> access_token_;
  std::chrono::steady_clock::time_point access_expires_at_{};
  std::optional<StoredSession> session_;

  std::mutex identity_mutex_;  // guards config_.installation_id

  std::mutex refresh_mutex_;
  RefreshGuarded refresh_guarded_;
  std::atomic<std::uint64_t> generation_{0};

  StopToken stop_;
};

}  // namespace quillet::auth
