#include "app/links.h"

#include "app/startup.h"
#include "companion/window_control.h"
#include "data/user_database.h"
#include "desktop/tray.h"
#include "update/update_loop.h"

namespace quillet {

void connect_subsystems(shell::App& app, const std::shared_ptr<UserDataOwner>& owner) {
  if (auto active = app.state_of<ActiveDatabase>()) {
    active->on_opened = [owner](shell::App& a) { owner->data_opened(a); };
    active->on_closed = [owner](shell::App& a) { owner->data_closed(a); };
  }

  // refresh_tray insists on the tray's store: only an app that has one is asked to rebuild it.
  auto store = app.state_of<TrayStore>();
  if (store) {
    TrayLinks& links = store->links;
    links.show_main_window = show_main_window;
    links.quit = request_quit;
    links.restart_to_update = restart_to_update;
    links.toggle_companion = [](shell::App& a) { (void)set_zuki_visible(a, !get_zuki_visible(a)); };
    links.companion_shown = get_zuki_visible;
    links.update_item = [](shell::App& a) -> std::optional<TrayUpdateItem> {
      auto item = update_tray_item(a);
      if (!item) return std::nullopt;
      return TrayUpdateItem{item->text, item->enabled};
    };
  }

  if (auto zuki = app.state_of<ZukiWindowState>(); zuki && store) {
    zuki->on_visible_changed = refresh_tray;  // the "zuki" item names the new choice
  }

  if (auto update = app.state_of<UpdateState>()) {
    update->links.tray_view = [](shell::App& a) {
      return UpdateTrayView{tray_gate_open(a), tray_session_idle(a)};
    };
    update->links.quit = request_quit;
    if (store) update->links.tray_changed = refresh_tray;
  }
}

AuthObserver auth_observer(shell::App& app, std::shared_ptr<UserDataOwner> owner) {
  return
      [&app, owner = std::move(owner)](const AuthState& state) { owner->auth_changed(app, state); };
}

}  // namespace quillet
