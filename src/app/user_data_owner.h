#pragma once
// The one owner of "the signed-in user's data is open". The data store tells it when a claim has
// opened the data and when a close begins; the account side tells it every state it announces.
// It runs what the rest of the host does at that moment in one place and one order:
//   1. the companion's domain_open flag and its visibility rule,
//   2. "zuki://domain" to the companion window,
//   3. the tray gate, withdrawing a pending restart-to-update request when the gate changed,
//   4. the tray's menu and tooltip, rebuilt when the gate changed.
// Each report runs them once. The companion hears every report, changed or not (a page that
// loaded after an earlier one still learns where it stands); the tray changes only when the gate
// does. A state outside the authenticated ones also closes the database, and that close does not
// report again.

#include <atomic>
#include <memory>
#include <mutex>

#include "auth/mod.h"
#include "shell/app.h"

namespace quillet {

// The data gate: open while the signed-in user's database is claimed. The owner below opens and
// closes it, always through TrayStore::set_gate so that the tray's stored state changes with it;
// the tray and the updater only read it, through the links that start-up connects. One atomic
// flag, registered as shared state.
struct TrayGate {
  std::atomic<bool> open{false};
};

class UserDataOwner {
 public:
  // A successful claim. Runs the steps with "open" every time: a page that loads again claims
  // again and the companion hears it again. Thread: any (the claim's blocking-work worker).
  void data_opened(shell::App& app);
  // A close of the data store begins (a failed claim's). Runs the steps with "closed".
  // Thread: any (a runtime worker).
  void data_closed(shell::App& app);
  // Every announced account state. One outside the authenticated ones runs the steps with
  // "closed" at once, then starts a quiet database close on the runtime. Thread: any; never with
  // the account manager's mutex held.
  void auth_changed(shell::App& app, const AuthState& state);

 private:
  // Runs with mutex_ held, so that two reports' steps never interleave.
  void run_steps(shell::App& app, bool open);

  std::mutex mutex_;
};

}  // namespace quillet
