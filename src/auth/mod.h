#pragma once
// The account session as the rest of the host sees it: the seven-state AuthState, the shared
// AuthHandle, its start-up, the state listener and the bodies of the four auth_* commands. Who
// else cares about the state is not known here: start-up hands init_auth an observer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/app.h"

namespace quillet {

namespace auth {
class AuthManager;
}

enum class AuthStatus : std::uint8_t {
  Checking = 0,
  SignedOut = 1,
  SigningIn = 2,
  SignedIn = 3,
  OfflineAuthenticated = 4,
  SigningOut = 5,
  AuthError = 6,
};

std::string_view auth_status_name(AuthStatus status);
// signed_in and offline_authenticated, everywhere in the host.
bool is_authenticated(AuthStatus status);

struct AuthUser {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

struct AuthState {
  AuthStatus status = AuthStatus::Checking;
  std::optional<AuthUser> user;
  std::optional<std::string> error;  // a fixed snake_case code
  friend bool operator==(const AuthState&, const AuthState&) = default;
};

// {"state":…,"user":{"id","email","displayName"} or null,"error":… or null}
Json auth_state_json(const AuthState& state);

// Registered by init_auth in every case: the running account manager, or the start-up code
// ("not_configured" or "storage") when the account service could not start.
struct AuthHandle {
  std::variant<std::shared_ptr<auth::AuthManager>, std::string> core;

  std::shared_ptr<auth::AuthManager> manager() const;
  const std::string* startup_error() const { return std::get_if<std::string>(&core); }
};

// Hears every announced state. Thread: any; never called with the manager's mutex held.
using AuthObserver = std::function<void(const AuthState&)>;

// Setup step; never fails from the hook's point of view. `observer` (may be empty) hears every
// state the manager announces. Registers a start-up code at once when there is no account
// service or data folder; otherwise the handle is registered from the blocking-work pool once
// the installation file has been read, and until then the commands answer "busy".
// Thread: event loop.
void init_auth(shell::App& app, AuthObserver observer = {});

// The state listener: tells `observer` (if any) first, then sends "auth://state" to the main
// window, ignoring a failed emit. Thread: any; never called with the manager's mutex held.
void on_auth_state_change(shell::App& app, const AuthState& state, const AuthObserver& observer);

// The signed-in user while the state is signed_in or offline_authenticated; none otherwise, and
// none when the account service did not start. Thread: any.
std::optional<AuthUser> current_authenticated_user(shell::App& app);

// Command bodies. auth_sign_in / auth_sign_out run on the runtime; the other two on the loop.
Status auth_sign_in(shell::App& app);
Status auth_sign_out(shell::App& app);
Json auth_status(shell::App& app);
Status auth_cancel_sign_in(shell::App& app);

}  // namespace quillet
