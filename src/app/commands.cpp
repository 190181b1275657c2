/*
 * Routes named page commands to the functions that do the work, and turns what those return into
 * an answer for the page. dispatch_command looks the name up in kCommands and either calls the
 * body at once or hands it to the runtime together with the invocation. A body reads its
 * arguments, calls one function of the app and answers through the invocation's responder; the
 * user-database commands pass the responder on in a callback instead. The bodies keep no state of
 * their own.
 */
#include "app/commands.h"

#include <array>
#include <functional>
#include <string_view>

#include "app/startup.h"
#include "auth/mod.h"
#include "companion/window_control.h"
#include "data/batches.h"
#include "data/kept_drafts.h"
#include "data/user_database.h"
#include "desktop/desktop_state.h"
#include "desktop/tray.h"
#include "shell/args.h"

namespace quillet {

namespace {

using shell::Args;
using shell::Invocation;

// A success carries no data here, so it resolves with a default Json value; a failure passes on
// the whole error.
void answer(Invocation& inv, const Status& st) {
  if (st.ok()) {
    inv.responder.resolve(Json());
  } else {
    inv.responder.reject(st.error());
  }
}

// On failure the invocation has already been rejected when this returns false, so the caller must
// return without answering again. On success nothing is answered yet and the value has been moved
// into out.
template <class T>
bool take(Invocation& inv, Result<T>&& r, T& out) {
  if (!r.ok()) {
    inv.responder.reject(r.error());
    return false;
  }
  out = std::move(r.value());
  return true;
}

// A body decodes its arguments, runs and answers: during the call on the event loop, or (async)
// on a runtime task that owns the invocation.
using Body = void (*)(shell::App&, Invocation&);

struct Command {
  std::string_view name;
  bool async;
  Body body;
};

void cmd_quit_app(shell::App& app, Invocation& inv) {
  quit_app(app);
  inv.responder.resolve(Json());
}

void cmd_keep_drafts(shell::App& app, Invocation& inv) {
  Args args(inv);
  auto drafts = args.value("drafts");
  if (!drafts.ok()) return inv.responder.reject(drafts.error().text);
  answer(inv, keep_drafts(app, drafts.value()));
}
void cmd_recover_drafts(shell::App& app, Invocation& inv) {
  auto drafts = recover_drafts(app);
  if (!drafts.ok()) return inv.responder.reject(drafts.error().text);
  inv.responder.resolve(std::move(drafts.value()));
}

// Marked async in kCommands, whereas auth_cancel_sign_in runs within the dispatching call, so a
// cancel does not have to be scheduled behind a sign-in.
void cmd_auth_sign_in(shell::App& app, Invocation& inv) {
  answer(inv, auth_sign_in(app));
}
void cmd_auth_sign_out(shell::App& app, Invocation& inv) {
  answer(inv, auth_sign_out(app));
}
void cmd_auth_status(shell::App& app, Invocation& inv) {
  inv.responder.resolve(auth_status(app));
}
void cmd_auth_cancel_sign_in(shell::App& app, Invocation& inv) {
  answer(inv, auth_cancel_sign_in(app));
}

void cmd_update_tray(shell::App& app, Invocation& inv) {
  Args args(inv);
  auto raw = args.value("state");
  if (!raw.ok()) return inv.responder.reject(raw.error());
  std::vector<std::string> dups;
  // Keeps only duplicates found inside the state argument and makes their paths relative to it.
  // Dropping six characters leaves the second slash: "/state/a/b" becomes "/a/b", while "/other/a"
  // is skipped.
  for (const auto& d : inv.duplicate_keys) {
    if (d.rfind("/state/", 0) == 0) dups.push_back(d.substr(6));
  }
  auto state = decode_tray_state(raw.value(), dups);
  if (!state.ok()) return inv.responder.reject(args.invalid("state", state.error().text).error);
  update_tray(app, std::move(state.value()));
  inv.responder.resolve(Json());
}

void cmd_get_desktop_state(shell::App& app, Invocation& inv) {
  inv.responder.resolve(get_desktop_state(app));
}

void cmd_db_transaction(shell::App& app, Invocation& inv) {
  TxArgs tx;
  if (!take(inv, decode_db_transaction_args(Args(inv)), tx)) return;
  auto counts = db_transaction(app, tx);
  if (!counts.ok()) return inv.responder.reject(counts.error());
  // The counts keep the order in which db_transaction returned them: 1, 1, 0 is answered as
  // [1,1,0].
  Json out = Json::array();
  for (auto c : counts.value()) out.push_back(c);
  inv.responder.resolve(std::move(out));
}

// The data store's commands answer when their turn at the user-database lock has come and gone,
// after the body has returned: the responder goes with them.
DataDone answer_later(Invocation& inv) {
  // After this move the body must not answer through inv. The callback captures only the shared
  // responder, not the invocation, so it can be copied and can outlive the task that owned the
  // invocation.
  auto responder = std::make_shared<shell::Responder>(std::move(inv.responder));
  return [responder](Status st) {
    if (st.ok()) {
      responder->resolve(Json());
    } else {
      responder->reject(st.error());
    }
  };
}

void cmd_open_user_database(shell::App& app, Invocation& inv) {
  open_user_database(app, answer_later(inv));
}
void cmd_claim_user_database(shell::App& app, Invocation& inv) {
  claim_user_database(app, answer_later(inv));
}
void cmd_backup_active_database(shell::App& app, Invocation& inv) {
  std::string label;
  // The label has to be read before answer_later, because a bad label is rejected through the
  // responder that answer_later takes away.
  if (!take(inv, Args(inv).text("label"), label)) return;
  backup_active_database(app, std::move(label), answer_later(inv));
}

// Fn is fixed at compile time, so each setter gets its own instance; key is the argument's name in
// the page's message.
template <Status (*Fn)(shell::App&, bool)>
void bool_command(shell::App& app, Invocation& inv, const char* key) {
  bool value = false;
  if (!take(inv, Args(inv).boolean(key), value)) return;
  answer(inv, Fn(app, value));
}

void cmd_set_zuki_always_on_top(shell::App& app, Invocation& inv) {
  bool_command<set_zuki_always_on_top>(app, inv, "onTop");
}
void cmd_set_zuki_suppressed(shell::App& app, Invocation& inv) {
  bool_command<set_zuki_suppressed>(app, inv, "suppressed");
}
void cmd_set_zuki_visible(shell::App& app, Invocation& inv) {
  bool_command<set_zuki_visible>(app, inv, "visible");
}
void cmd_set_companion_shortcut(shell::App& app, Invocation& inv) {
  bool_command<set_companion_shortcut>(app, inv, "enabled");
}
void cmd_show_main_window(shell::App& app, Invocation& inv) {
  show_main_window(app);
  inv.responder.resolve(Json());
}
void cmd_get_zuki_visible(shell::App& app, Invocation& inv) {
  inv.responder.resolve(Json(get_zuki_visible(app)));
}
void cmd_show_nudge_toast(shell::App& app, Invocation& inv) {
  std::string kind;
  if (!take(inv, Args(inv).text("kind"), kind)) return;
  answer(inv, show_nudge_toast(app, kind));
}

// The size must match the number of entries. Too many fail to compile, but too few would leave
// zeroed entries, whose empty name matches an empty command and whose body is null.
constexpr std::array<Command, 20> kCommands{{
    {"quit_app", false, cmd_quit_app},
    {"keep_drafts", false, cmd_keep_drafts},
    {"recover_drafts", false, cmd_recover_drafts},
    {"auth_sign_in", true, cmd_auth_sign_in},
    {"auth_sign_out", true, cmd_auth_sign_out},
    {"auth_status", false, cmd_auth_status},
    {"auth_cancel_sign_in", false, cmd_auth_cancel_sign_in},
    {"update_tray", false, cmd_update_tray},
    {"get_desktop_state", false, cmd_get_desktop_state},
    {"db_transaction", true, cmd_db_transaction},
    {"open_user_database", true, cmd_open_user_database},
    {"claim_user_database", true, cmd_claim_user_database},
    {"backup_active_database", true, cmd_backup_active_database},
    {"set_zuki_always_on_top", false, cmd_set_zuki_always_on_top},
    {"set_zuki_suppressed", false, cmd_set_zuki_suppressed},
    {"set_companion_shortcut", false, cmd_set_companion_shortcut},
    {"show_main_window", false, cmd_show_main_window},
    {"get_zuki_visible", false, cmd_get_zuki_visible},
    {"set_zuki_visible", false, cmd_set_zuki_visible},
    {"show_nudge_toast", false, cmd_show_nudge_toast},
}};

}  // namespace

// True means the name was found, not that the command succeeded: failures reach the page through
// the responder. After an async match the caller's invocation has been moved from; on false it is
// untouched and can still be answered.
bool dispatch_command(shell::App& app, shell::Invocation& invocation) {
  for (const auto& c : kCommands) {
    if (c.name != invocation.command) continue;
    if (!c.async) {
      c.body(app, invocation);
      return true;
    }
    // The task owns the invocation; its handle is not kept.
    auto owned = std::make_shared<Invocation>(std::move(invocation));
    // The app is captured by reference and so must outlive the task, while the shared pointer
    // keeps the invocation alive until the body returns.
    app.runtime().spawn([&app, owned, body = c.body] { body(app, *owned); });
    return true;
  }
  return false;
}

}  // namespace quillet
