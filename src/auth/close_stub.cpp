// Stand-in for the data store's close_active_database until the database module lands: it
// withdraws the companion's domain flag and the tray gate, which is all there is to close here.

#include "tray.h"
#include "updater.h"
#include "userdb.h"
#include "windows.h"

namespace quillet {

void close_active_database(shell::App& app) {
  write_domain_open(app, false);
  auto store = app.state_of<TrayStore>();
  auto gate = app.state_of<TrayGate>();
  if (!store || !gate) {
    clear_restart_request(app);
    return;
  }
  if (store->set_gate(*gate, false)) {
    clear_restart_request(app);
    refresh_tray(app);
  }
}

}  // namespace quillet
