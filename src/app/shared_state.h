#pragma once
// The pieces of shared state that the host's modules look up by type (the six the application is
// built around, and the drafts kept for the page), made with their initial values and registered
// in one order. Start-up and every test fixture register them here, and the first setup step
// checks that all are there, so that a piece left out stops start-up with its type's name instead
// of leaving a module to find nothing later. The account's handle comes later by design: init_auth
// registers it once the account has started.

#include <memory>

#include "app/user_data_owner.h"
#include "companion/window_control.h"
#include "data/kept_drafts.h"
#include "data/user_database.h"
#include "desktop/desktop_state.h"
#include "desktop/tray.h"
#include "shell/state_registry.h"
#include "update/update_loop.h"
#include "util/result.h"

namespace quillet {

struct SharedState {
  std::shared_ptr<UpdateState> update = std::make_shared<UpdateState>();
  std::shared_ptr<TrayStore> tray = std::make_shared<TrayStore>();
  std::shared_ptr<TrayGate> gate = std::make_shared<TrayGate>();
  std::shared_ptr<ActiveDatabase> database = std::make_shared<ActiveDatabase>();
  std::shared_ptr<ZukiWindowState> zuki = std::make_shared<ZukiWindowState>();
  std::shared_ptr<DesktopState> desktop = std::make_shared<DesktopState>();
  std::shared_ptr<KeptDrafts> drafts = std::make_shared<KeptDrafts>();
};

// Registers them in their order and answers them, for a test to hold. Thread: before the
// application runs.
SharedState register_shared_state(shell::StateRegistry& registry, SharedState state = {});

// Fails naming the first of them that `registry` lacks. Thread: any.
Status check_shared_state(const shell::StateRegistry& registry);

}  // namespace quillet
