#pragma once
// Where the subsystems meet. The tray, the updater, the companion window and the data store each
// leave seams in their shared state (TrayLinks, UpdateLinks, ZukiWindowState::on_visible_changed,
// ActiveDatabase::on_opened/on_closed) and the account side takes an observer; start-up connects
// them here to each other and to the owner of the user's data, so that none of them includes
// another.

#include <memory>

#include "app/user_data_owner.h"
#include "auth/mod.h"
#include "shell/app.h"

namespace quillet {

// Connects the seams of the shared state (app/shared_state) to each other and to `owner`.
// Thread: before the application runs (the first setup step), or a test before it uses them.
void connect_subsystems(shell::App& app, const std::shared_ptr<UserDataOwner>& owner);

// The observer init_auth takes: the owner hears every announced state.
AuthObserver auth_observer(shell::App& app, std::shared_ptr<UserDataOwner> owner);

}  // namespace quillet
