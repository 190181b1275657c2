#include "auth/mod.h"

#include <cstdint>
#include <filesystem>

#include "auth/api.h"
#include "auth/manager.h"
#include "platform/app_data.h"
#include "platform/services.h"

namespace quillet {

namespace {

// Null until init_auth has registered it, once the main page has painted: until then the
// account answers "checking" and its commands "busy".
std::shared_ptr<AuthHandle> handle_of(shell::App& app) {
  return app.state().try_get<AuthHandle>();
}

Json optional_json(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Less room than this counts as a full disk: a first start writes the identity, the keyring's
// file and a new database with its backup, some hundreds of KiB in all.
constexpr std::uint64_t kRoomToStart = std::uint64_t{1} << 20;

}  // namespace

std::string_view auth_status_name(AuthStatus status) {
  switch (status) {
    case AuthStatus::Checking: return "checking";
    case AuthStatus::SignedOut: return "signed_out";
    case AuthStatus::SigningIn: return "signing_in";
    case AuthStatus::SignedIn: return "signed_in";
    case AuthStatus::OfflineAuthenticated: return "offline_authenticated";
    case AuthStatus::SigningOut: return "signing_out";
    case AuthStatus::AuthError: return "auth_error";
  }
  return "checking";
}

bool is_authenticated(AuthStatus status) {
  return status == AuthStatus::SignedIn || status == AuthStatus::OfflineAuthenticated;
}

Json auth_state_json(const AuthState& state) {
  Json out = Json::object();
  out["state"] = std::string(auth_status_name(state.status));
  if (state.user) {
    Json user = Json::object();
    user["id"] = state.user->id;
    user["email"] = optional_json(state.user->email);
    user["displayName"] = optional_json(state.user->display_name);
    out["user"] = std::move(user);
  } else {
    out["user"] = nullptr;
  }
  out["error"] = optional_json(state.error);
  return out;
}

std::shared_ptr<auth::AuthManager> AuthHandle::manager() const {
  if (auto* m = std::get_if<std::shared_ptr<auth::AuthManager>>(&core)) return *m;
  return nullptr;
}

void init_auth(shell::App& app, AuthObserver observer) {
  auto register_code = [&app](const char* code) {
    app.state().manage(std::make_shared<AuthHandle>(AuthHandle{std::string(code)}));
  };

  auto origin = auth::parse_api_origin(auth::configured_account_origin(), false);
  if (!origin.ok()) return register_code("not_configured");

  platform::Services& services = app.platform();
  auto folder = platform::app_data_dir(services, app.config().identifier);
  if (!folder.ok()) return register_code("storage");

  auto credential = platform::CredentialStore::make_key(
      app.config().identifier + "/" + origin.value(), "tavrin", "refresh-session");
  if (!credential.ok() || !services.credentials) return register_code("storage");

  auth::AuthManagerConfig config;
  config.api_origin = origin.value();
  config.agent = auth::AccountAgent{make_curl_http_client(http_settings_from_environment()),
                                    app.config().product_name + "-desktop/" + app.config().version};
  config.device = auth::device_info(*services.system, app.config().version);
  // Made by the keeper before it reads the session, and by a sign-in when that failed: a full
  // disk at start must not keep the account from starting once there is room.
  config.load_installation_id = [dir = folder.value()] {
    return auth::load_or_create_installation_id(dir);
  };
  // Our files lie in the application's folder, the keyring's beside it in the data home.
  config.disk_full = [system = services.system, dir = folder.value()] {
    for (const auto& path : {dir, dir.parent_path()}) {
      auto room = system->available_bytes(path.string());
      if (room && *room < kRoomToStart) return true;
    }
    return false;
  };
  config.credentials = services.credentials;
  config.browser = services.browser;
  config.clock = services.clock;
  // The sign-in task waits minutes for the browser: a thread of its own.
  config.spawn = [&app](std::function<void()> task) {
    app.runtime().spawn_background(std::move(task));
  };
  config.spawn_blocking = [&app](std::function<void()> task) {
    app.runtime().spawn_blocking(std::move(task));
  };
  config.listener = [&app, observer = std::move(observer)](const AuthState& state) {
    on_auth_state_change(app, state, observer);
  };

  auto manager =
      std::make_shared<auth::AuthManager>(std::move(config), std::move(credential.value()));
  // Registered before the keeper announces anything, so a command the announcement prompts finds
  // the manager.
  app.state().manage(std::make_shared<AuthHandle>(AuthHandle{manager}));
  app.runtime().spawn_background([manager] { manager->session_keeper_loop(); });
}

void on_auth_state_change(shell::App& app, const AuthState& state, const AuthObserver& observer) {
  if (observer) observer(state);
  (void)app.emit_to("main", "auth://state", auth_state_json(state));
}

std::optional<AuthUser> current_authenticated_user(shell::App& app) {
  auto handle = handle_of(app);
  auto manager = handle ? handle->manager() : nullptr;
  if (!manager) return std::nullopt;
  AuthState state = manager->current_auth_state();
  if (!is_authenticated(state.status) || !state.user) return std::nullopt;
  return state.user;
}

Status auth_sign_in(shell::App& app) {
  auto handle = handle_of(app);
  if (!handle) return fail_text("busy");
  if (auto* code = handle->startup_error()) return fail_text(*code);
  return handle->manager()->begin_sign_in();
}

Status auth_sign_out(shell::App& app) {
  auto handle = handle_of(app);
  if (!handle) return fail_text("busy");
  if (auto* code = handle->startup_error()) return fail_text(*code);
  handle->manager()->sign_out();
  return {};
}

Json auth_status(shell::App& app) {
  auto handle = handle_of(app);
  if (!handle) return auth_state_json(AuthState{});
  if (auto* code = handle->startup_error()) {
    return auth_state_json(AuthState{AuthStatus::AuthError, std::nullopt, *code});
  }
  return auth_state_json(handle->manager()->current_auth_state());
}

Status auth_cancel_sign_in(shell::App& app) {
  auto handle = handle_of(app);
  if (!handle) return fail_text("busy");
  if (auto* code = handle->startup_error()) return fail_text(*code);
  handle->manager()->cancel_sign_in();
  return {};
}

}  // namespace quillet
