/*
 * Fills the callback slots kept in the shared state. Database reports go to the owner, which moves
 * the gate; the tray and the updater read that gate through one copied closure, and the quit, show
 * and refresh slots take plain functions. Every piece looked up here must already be registered.
 */
#include "app/links.h"

#include "app/startup.h"
#include "companion/window_control.h"
#include "data/user_database.h"
#include "desktop/tray.h"
#include "update/update_loop.h"

namespace quillet {

void connect_subsystems(shell::App& app, const std::shared_ptr<UserDataOwner>& owner) {
  auto active = app.state_of<ActiveDatabase>();
  // The callback shares ownership, so the owner lives as long as this slot holds it.
  active->on_opened = [owner](shell::App& a) { owner->data_opened(a); };
  active->on_closed = [owner](shell::App& a) { owner->data_closed(a); };

  // The tray reads the gate with its store's lock held: the flag itself, no look-up.
  auto gate = app.state_of<TrayGate>();
  auto data_open = [gate](shell::App&) { return gate->open.load(); };

  TrayLinks& links = app.state_of<TrayStore>()->links;
  links.data_open = data_open;
  links.show_main_window = show_main_window;
  links.quit = request_quit;
  links.restart_to_update = restart_to_update;
  links.toggle_companion = [](shell::App& a) { (void)set_zuki_visible(a, !get_zuki_visible(a)); };
  links.companion_shown = get_zuki_visible;
  links.update_item = [](shell::App& a) -> std::optional<TrayUpdateItem> {
    // Copied field by field into the tray's own type, so the tray needs nothing of the updater's.
    auto item = update_tray_item(a);
    if (!item) return std::nullopt;
    return TrayUpdateItem{item->text, item->enabled};
  };

  // The "zuki" item names the new choice.
  app.state_of<ZukiWindowState>()->on_visible_changed = refresh_tray;

  UpdateLinks& update = app.state_of<UpdateState>()->links;
  update.tray_view = [data_open](shell::App& a) {
    return UpdateTrayView{data_open(a), tray_session_idle(a)};
  };
  update.quit = request_quit;
  update.tray_changed = refresh_tray;
}

// `app` is held by reference and must outlive the observer.
AuthObserver auth_observer(shell::App& app, std::shared_ptr<UserDataOwner> owner) {
  return
      [&app, owner = std::move(owner)](const AuthState& state) { owner->auth_changed(app, state); };
}

}  // namespace quillet
