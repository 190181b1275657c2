#pragma once
// The account session as the rest of the host sees it: the shared AuthHandle, its start-up and
// the bodies of the four auth_* commands.

#include "shell/app.h"

namespace quillet {

// Registered by init_auth in every case: the running account manager or a start-up code.
// Accounts are not connected in this build yet, so it holds nothing.
struct AuthHandle {};

// Setup step; never fails from the hook's point of view. Thread: event loop.
void init_auth(shell::App& app);

// Command bodies. auth_sign_in / auth_sign_out run on the runtime.
Status auth_sign_in(shell::App& app);
Status auth_sign_out(shell::App& app);
Json auth_status(shell::App& app);
Status auth_cancel_sign_in(shell::App& app);

}  // namespace quillet
