#pragma once
// The host command table: the 20 commands the pages may invoke, their strict argument decoding
// and where each runs (the event loop or the runtime).

#include "shell/app.h"

namespace quillet {

// Thread: event loop. Answers false for a name that is not one of the 20 commands.
bool dispatch_command(shell::App& app, shell::Invocation& invocation);

}  // namespace quillet
