#include "app/user_data_owner.h"

#include "companion/window_control.h"
#include "data/user_database.h"
#include "desktop/tray.h"
#include "update/update_loop.h"

namespace quillet {

void UserDataOwner::data_opened(shell::App& app) {
  std::lock_guard lock(mutex_);
  run_steps(app, true);
}

void UserDataOwner::data_closed(shell::App& app) {
  std::lock_guard lock(mutex_);
  run_steps(app, false);
}

void UserDataOwner::auth_changed(shell::App& app, const AuthState& state) {
  if (is_authenticated(state.status)) return;
  {
    std::lock_guard lock(mutex_);
    run_steps(app, false);
  }
  // Quiet: the steps have run above. A claim under way opened before them, which closed it again,
  // or opens after them, then sees the account gone and closes with its own notice.
  app.runtime().spawn([&app] { close_active_database(app, nullptr, CloseNotice::Quiet); });
}

void UserDataOwner::run_steps(shell::App& app, bool open) {
  write_domain_open(app, open);
  if (!app.state_of<TrayStore>()->set_gate(app.state_of<TrayGate>()->open, open)) return;
  clear_restart_request(app);
  refresh_tray(app);
}

}  // namespace quillet
