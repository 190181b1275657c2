#pragma once
// The host side of the companion window: four flags decide whether the window "zuki" is on
// screen; commands read and write them; the shortcut and the two nudge toasts live here too.

#include <atomic>
#include <functional>

#include "platform/global_shortcut.h"
#include "shell/app.h"

namespace quillet {

// Each flag is swapped and read on its own; nothing locks the four together.
struct ZukiWindowState {
  std::atomic<bool> visible{false};
  std::atomic<bool> suppressed{false};
  std::atomic<bool> always_on_top_disabled{false};
  std::atomic<bool> domain_open{false};
  // Told after set_zuki_visible has applied and announced the user's choice (start-up has the
  // tray rename its item). Set once before the application runs; may be empty.
  std::function<void(shell::App&)> on_visible_changed;
};

// Ctrl+Alt+K, the one companion shortcut.
platform::Shortcut companion_shortcut();

Status apply_zuki_visibility(shell::App& app);
Status set_zuki_visible(shell::App& app, bool visible);
Status set_zuki_suppressed(shell::App& app, bool suppressed);
Status set_zuki_always_on_top(shell::App& app, bool on_top);
bool get_zuki_visible(shell::App& app);
void show_main_window(shell::App& app);
Status set_companion_shortcut(shell::App& app, bool enabled);
void handle_companion_shortcut(shell::App& app, const platform::Shortcut& shortcut,
                               platform::ShortcutState state);
Status show_nudge_toast(shell::App& app, const std::string& kind);

// What every write of domain_open does (the owner of the user's data, app/, is the writer):
// swap the flag, apply the visibility rule and tell the companion window, ignoring every failure.
void write_domain_open(shell::App& app, bool open);

}  // namespace quillet
