#pragma once
// The tray icon: the host's own view of the focus session. The main window summarises its state
// in a TrayState; the host keeps the last accepted one, rebuilds menu and tooltip from it and
// turns menu clicks back into commands for the main window.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/tray_state.h"
#include "shell/app.h"

namespace quillet {

// One atomic flag, open while the signed-in user's database is claimed. Changed only through
// TrayStore::set_gate.
struct TrayGate {
  std::atomic<bool> open{false};
};

// The marker for "no state applied since the gate last changed", distinct from every session.
struct NothingApplied {};
using AppliedSession = std::variant<TraySession, NothingApplied>;

class TrayStore {
 public:
  // Swaps the gate under this store's lock; on a change the state goes back to the default and
  // applied to false. Answers whether the gate changed.
  bool set_gate(TrayGate& gate, bool open);
  AppliedSession current_session() const;

  TrayState state() const;
  bool applied() const;

 private:
  friend void update_tray(shell::App& app, TrayState state);
  mutable std::mutex mutex_;
  TrayState state_;
  bool applied_ = false;
};

inline constexpr const char* kTrayId = "quillet-tray";

std::string mission_label(std::string_view title);
std::vector<std::pair<std::string, std::string>> session_menu_actions(const TrayState& state);
std::string tray_tooltip(TraySession session);

// Setup step; its error fails start-up. Thread: event loop.
Status create_tray(shell::App& app);
Result<shell::TrayMenu> build_tray_menu(shell::App& app, const TrayState& state);
// Body of the command update_tray. Thread: event loop.
void update_tray(shell::App& app, TrayState state);
// Rebuilds menu and tooltip from the stored state; reports nothing. Thread: any.
void refresh_tray(shell::App& app);
void handle_tray_menu_event(shell::App& app, const std::string& id);
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

}  // namespace quillet
