#pragma once
// The tray icon: the host's own view of the focus session. The main window summarises its state
// in a TrayState; the host keeps the last accepted one, rebuilds menu and tooltip from it and
// turns menu clicks back into commands for the main window. What the tray shows of the companion
// and the updater, and what its other items do, it reaches through TrayLinks, which start-up
// (app/) connects: the tray knows none of them.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/tray_state.h"
#include "shell/app.h"

namespace quillet {

// The update item's text and whether it can be clicked.
struct TrayUpdateItem {
  std::string text;
  bool enabled = false;
};

// What the tray asks of the rest of the host. Set once before the application runs and never
// changed afterwards; an empty one shows nothing or does nothing.
struct TrayLinks {
  std::function<void(shell::App&)> show_main_window;   // "show", "review" and a left click
  std::function<void(shell::App&)> quit;               // "quit"
  std::function<void(shell::App&)> restart_to_update;  // "restart-update"
  std::function<void(shell::App&)> toggle_companion;   // "zuki"
  std::function<bool(shell::App&)> companion_shown;    // names the "zuki" item
  // Whether the user's data is open (the data gate, whose owner is in app/): the full menu, the
  // session's tooltip and the page's state taken. Asked with the store's lock held, so it only
  // reads a flag; empty, the data counts as closed.
  std::function<bool(shell::App&)> data_open;
  // Asked on every build of the menu, with no tray lock held.
  std::function<std::optional<TrayUpdateItem>(shell::App&)> update_item;
};

// The marker for "no state applied since the gate last changed", distinct from every session.
struct NothingApplied {};
using AppliedSession = std::variant<TraySession, NothingApplied>;

class TrayStore {
 public:
  TrayLinks links;

  // Swaps the data gate's flag under this store's lock, so that a page's state is taken wholly
  // before a change (which resets it) or after it; on a change the state goes back to the default
  // and applied to false. Answers whether the gate changed. Called by the gate's owner only.
  bool set_gate(std::atomic<bool>& gate, bool open);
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

// Whether the data gate is open, as TrayLinks::data_open tells. Thread: any.
bool tray_gate_open(shell::App& app);
// Whether the session applied since the gate last changed is "none"; false when nothing was
// applied. Takes the store's lock. Thread: any.
bool tray_session_idle(shell::App& app);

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
