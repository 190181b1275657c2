#pragma once
// Lock, unlock, suspend and resume, turned into "power://event" for the main window by the
// thread "power-monitor".

#include <cstdint>
#include <string_view>

#include "shell/app.h"

namespace quillet {

enum class PowerEventKind { Lock, Unlock, Suspend, Resume };

std::string_view power_kind_name(PowerEventKind kind);
void emit_power_event(shell::App& app, PowerEventKind kind, std::int64_t at_ms);
// Starts the thread once per process; later calls do nothing. Thread: event loop (setup).
void spawn_power_monitor(shell::App& app);

}  // namespace quillet
