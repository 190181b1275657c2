#pragma once
// The window operations a page may ask of its own window, as one table like the host command
// table: each row's name (the "window:…" command that the configuration grants per window), how
// it decodes and checks its arguments, the Window member that carries it out and the answer. The
// router runs a row only after the grant check; a row acts on the calling window alone, found by
// the host's own record of which web view sent the message, so no page can name another window.

#include <string_view>
#include <vector>

#include "shell/app.h"

namespace shell {

// Thread: event loop. False for a name that is not one of the window operations.
bool run_window_operation(App& app, Invocation& invocation);

// The operations' names, in table order.
std::vector<std::string_view> window_operation_names();

}  // namespace shell
