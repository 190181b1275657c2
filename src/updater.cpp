/*
 * Keeps the update status and links it to the tray and to the exit. init_updater checks the
 * configured key and either disables updates or spawns update_check_loop. Once the status is
 * Ready, restart_to_update records the request and quits, and install_update_on_exit moves the
 * pending package out and hands it to install_pending_update. The state's mutex guards status,
 * package and request, while gate and session come from the tray's own objects.
 */
#include "updater.h"

#include "lib.h"
#include "tray.h"
#include "util/encoding.h"

namespace quillet {

void set_update_status(shell::App& app, UpdateStatus status) {
  auto state = app.state_of<UpdateState>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->status = std::move(status);
}

bool update_key_usable(const Json& plugins) {
  if (!plugins.is_object() || plugins.empty()) return false;
  auto entry = plugins.find("updater");
  if (entry == plugins.end() || !entry->is_object()) return false;
  auto key = entry->find("pubkey");
  if (key == entry->end() || !key->is_string()) return false;
  std::string trimmed = trim_unicode_whitespace(key->get<std::string>());
  if (trimmed == kUpdaterKeyPlaceholder) return false;
  auto decoded = base64_decode(trimmed, Base64Alphabet::Standard);
  if (!decoded || !is_valid_utf8(*decoded)) return false;
  // A minisign public-key file: an untrusted comment (not examined), then the key line.
  auto first_end = decoded->find('\n');
  // Without a line break there is no second line to hold the key.
  if (first_end == std::string::npos) return false;
  std::string_view rest = std::string_view(*decoded).substr(first_end + 1);
  auto second_end = rest.find('\n');
  // With no second newline the count is npos and substr takes the remainder, so a file without a
  // final line break is accepted.
  std::string_view line = rest.substr(0, second_end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto key_bytes = base64_decode(line, Base64Alphabet::Standard);
  // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and a 32-byte key. The size test
  // also makes the two index reads below valid.
  if (!key_bytes || key_bytes->size() != 42) return false;
  return (*key_bytes)[0] == 'E' && ((*key_bytes)[1] == 'd' || (*key_bytes)[1] == 'D');
}

void init_updater(shell::App& app) {
  if (!update_key_usable(app.config().plugins)) {
    set_update_status(app, {UpdateStatus::Kind::Disabled});
    return;
  }
  // Comes before the spawn so that it cannot overwrite a status set by the task.
  set_update_status(app, {UpdateStatus::Kind::Idle});
  app.runtime().spawn([&app] { update_check_loop(app); });
}

std::optional<UpdateTrayItem> update_tray_item(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  if (!state) return std::nullopt;
  // Copied under the lock, which is released before the session is read from the store.
  bool ready;
  {
    std::lock_guard lock(state->mutex);
    ready = state->status.kind == UpdateStatus::Kind::Ready;
  }
  auto gate = app.state_of<TrayGate>();
  auto store = app.state_of<TrayStore>();
  if (!ready || !gate || !gate->open.load() || !store) return std::nullopt;
  AppliedSession session = store->current_session();
  // The alternative is tested first because std::get throws when the variant holds another one; a
  // session of another type therefore counts as active.
  if (std::holds_alternative<TraySession>(session) &&
      std::get<TraySession>(session) == TraySession::None) {
    return UpdateTrayItem{"Restart to update", true};
  }
  return UpdateTrayItem{"Update ready after your session", false};
}

namespace {

bool no_session_applied(shell::App& app) {
  auto store = app.state_of<TrayStore>();
  if (!store) return false;
  AppliedSession session = store->current_session();
  return std::holds_alternative<TraySession>(session) &&
         std::get<TraySession>(session) == TraySession::None;
}

}  // namespace

void restart_to_update(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  auto gate = app.state_of<TrayGate>();
  // Carries the decision out of the locked block, so that quitting or refreshing the tray happens
  // with the lock free; update_tray_item takes the same lock.
  bool requested = false;
  if (state && gate && gate->open.load()) {
    std::lock_guard lock(state->mutex);
    // TrayStore's lock is taken inside UpdateState's, the one allowed order.
    if (state->status.kind == UpdateStatus::Kind::Ready && no_session_applied(app)) {
      state->restart_requested = true;
      requested = true;
    }
  }
  if (requested) {
    request_quit(app);
  } else {
    refresh_tray(app);
  }
}

void clear_restart_request(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->restart_requested = false;
}

void install_update_on_exit(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  if (!state) return;
  std::optional<PendingUpdate> pending;
  {
    std::lock_guard lock(state->mutex);
    auto gate = app.state_of<TrayGate>();
    // Tested and taken under one hold, so status, request and package cannot change in between.
    bool conditions = state->restart_requested &&
                      state->status.kind == UpdateStatus::Kind::Ready && gate &&
                      gate->open.load() && no_session_applied(app);
    if (!conditions) return;
    state->restart_requested = false;
    pending = std::move(state->pending);
    state->pending.reset();
  }
  if (pending) (void)install_pending_update(app, *pending);
}

}  // namespace quillet
