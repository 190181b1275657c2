/*
 * Takes an update from the start-up key check to the installer run at exit. A usable key makes
 * init_updater start update_check_loop on a background worker, which repeats run_update_cycle
 * until a verified package is stored in UpdateState. The tray click then passes through
 * restart_to_update, which sets a flag and asks for the quit, and install_update_on_exit takes the
 * package out if that flag is set and the conditions still hold. Worker, tray and exit meet only
 * in UpdateState, whose mutex guards the pending package, the status and the flag.
 */
#include "update/update_loop.h"

#include <cstdlib>

#include "platform/services.h"
#include "util/encoding.h"
#include "util/minisign.h"

namespace quillet {

// ---- state and start-up ---------------------------------------------------------------------

namespace {

void tray_changed(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  if (state->links.tray_changed) state->links.tray_changed(app);
}

}  // namespace

// Replaces the whole status, so fields the caller leaves out fall back to their defaults: going
// from Downloading with version "1.2.0" to Checking also clears the version. Takes the state lock
// itself, so a caller must not already hold it.
void set_update_status(shell::App& app, UpdateStatus status) {
  auto state = app.state_of<UpdateState>();
  std::lock_guard lock(state->mutex);
  state->status = std::move(status);
}

// Works on a copy. Each override stands alone: with just the feed variable set, the endpoints
// become a one-element array and the configured pubkey stays.
Json effective_plugin_settings(const Json& plugins, [[maybe_unused]] const EnvLookup& env) {
  Json out = plugins;
#ifdef QUILLET_DEV_BUILD
  const char* feed = env("TAVRIN_DEV_UPDATE_FEED");
  const char* key = env("TAVRIN_DEV_UPDATE_PUBKEY");
  // A variable that is set but empty counts as unset, so it cannot blank out a configured value.
  bool has_feed = feed && *feed;
  bool has_key = key && *key;
  if (!has_feed && !has_key) return out;
  // Both levels must be objects before the keyed writes below; a value of another type is replaced
  // by an empty object, while an existing object keeps its other entries.
  if (!out.is_object()) out = Json::object();
  if (!out.contains("updater") || !out["updater"].is_object()) out["updater"] = Json::object();
  if (has_feed) out["updater"]["endpoints"] = Json::array({std::string(feed)});
  if (has_key) out["updater"]["pubkey"] = std::string(key);
#endif
  return out;
}

Json effective_plugin_settings(const shell::App& app) {
  return effective_plugin_settings(app.config().plugins,
                                   [](const char* name) { return std::getenv(name); });
}

bool update_key_usable(const Json& plugins) {
  if (!plugins.is_object() || plugins.empty()) return false;
  auto entry = plugins.find("updater");
  if (entry == plugins.end() || !entry->is_object()) return false;
  auto key = entry->find("pubkey");
  if (key == entry->end() || !key->is_string()) return false;
  std::string trimmed = trim_unicode_whitespace(key->get<std::string>());
  // Compared after trimming, so a placeholder with stray spaces or a newline around it still
  // leaves updates disabled.
  if (trimmed == kUpdaterKeyPlaceholder) return false;
  auto decoded = base64_decode(trimmed, Base64Alphabet::Standard);
  if (!decoded || !is_valid_utf8(*decoded)) return false;
  // A public-key file: a first line that is not examined, then "Ed"/"ED", key id and key.
  return parse_minisign_public_key(*decoded).ok();
}

void init_updater(shell::App& app) {
  if (!update_key_usable(effective_plugin_settings(app))) {
    set_update_status(app, {UpdateStatus::Kind::Disabled});
    return;
  }
  // Set before the task starts; written afterwards, Idle could overwrite a status the task had
  // already set.
  set_update_status(app, {UpdateStatus::Kind::Idle});
  // Detached: nothing waits for the task or cancels it; the application outlives it.
  app.runtime().spawn_background([&app] { update_check_loop(app); });
}

// ---- the background task ----------------------------------------------------------------------

UpdateFailureKind classify_update_failure(const UpdateError& error) {
  using K = UpdateError::Kind;
  // There is no default label, so a compiler with switch warnings can point out a newly added
  // kind. The return after the switch covers values outside the enumerators.
  switch (error.kind) {
    case K::HttpClient:
    case K::PackageHttpStatus: return UpdateFailureKind::Network;
    case K::Minisign:
    case K::Base64:
    case K::Utf8:
    case K::SignedVersionMismatch:
    case K::SignedVersionMissing: return UpdateFailureKind::Signature;
    case K::Semver:
    case K::FeedJson:
    case K::ReleaseNotFound:
    case K::UrlParse:
    case K::TargetNotFound: return UpdateFailureKind::ReleaseData;
    case K::NoEndpoints:
    case K::InsecureEndpoint:
    case K::Io:
    case K::UnsupportedArch:
    case K::InstallerStart:
    case K::Other: return UpdateFailureKind::Other;
  }
  return UpdateFailureKind::Other;
}

// Blocks through build, check and download, and stops at the first failure with its classified
// kind. It writes just the progress statuses; the final one is left to update_check_loop, which
// must store Ready together with the package.
UpdateCycleOutcome run_update_cycle(shell::App& app) {
  using Outcome = UpdateCycleOutcome;
  set_update_status(app, {UpdateStatus::Kind::Checking});
  auto service = app.service<UpdateService>();
  if (!service) return {Outcome::Failed{UpdateFailureKind::Other}};

  UpdaterConfig config;
  Json plugins = effective_plugin_settings(app);
  // Without an "updater" entry the settings stay the empty object that UpdaterConfig starts with.
  if (auto it = plugins.find("updater"); it != plugins.end()) config.settings = *it;
  config.current_version = app.config().version;
  config.timeout = kUpdateRequestTimeout;

  // The updater lives for this cycle only.
  auto updater = service->build(config);
  if (!updater.ok()) return {Outcome::Failed{classify_update_failure(updater.error())}};
  auto found = updater.value()->check();
  if (!found.ok()) return {Outcome::Failed{classify_update_failure(found.error())}};
  if (!found.value()) return {Outcome::UpToDate{}};

  // Copied out because the record itself is moved into the result below, while the version is
  // still needed for the status and for Ready.
  std::string version = found.value()->version;
  set_update_status(app, {UpdateStatus::Kind::Downloading, version});
  auto package = updater.value()->download_and_verify(*found.value());
  if (!package.ok()) return {Outcome::Failed{classify_update_failure(package.error())}};
  return {
      Outcome::Ready{std::move(*found.value()), std::move(version), std::move(package.value())}};
}

void update_check_loop(shell::App& app) {
  Clock& clock = *app.platform().clock;
  clock.wait_for(kFirstCheckDelay);
  while (true) {
    UpdateCycleOutcome outcome = run_update_cycle(app);
    if (auto* ready = std::get_if<UpdateCycleOutcome::Ready>(&outcome.value)) {
      {
        auto state = app.state_of<UpdateState>();
        // One hold: whoever sees ready finds the pending update with it.
        std::lock_guard lock(state->mutex);
        state->pending = PendingUpdate{std::move(ready->record), std::move(ready->package)};
        state->status = {UpdateStatus::Kind::Ready, std::move(ready->version)};
      }
      tray_changed(app);  // after the lock: the menu builder takes it again
      // Ending here means no later cycle can replace the Ready status or the stored package.
      return;
    }
    // The wait runs from the end of a cycle: up to date gives 21600 seconds (six hours), a Network
    // failure 3600 (one hour), and the other failure kinds 21600 again.
    std::chrono::seconds wait = kRecheckAfterUpToDate;
    if (auto* failed = std::get_if<UpdateCycleOutcome::Failed>(&outcome.value)) {
      set_update_status(app, {UpdateStatus::Kind::Failed, {}, failed->kind});
      wait = failed->kind == UpdateFailureKind::Network ? kRecheckAfterNetworkFailure
                                                        : kRecheckAfterOtherFailure;
    } else {
      set_update_status(app, {UpdateStatus::Kind::UpToDate});
    }
    clock.wait_for(wait);
  }
}

// ---- restart to update and the installation at exit -------------------------------------------

namespace {

// Returns a copy of the answer and lets the lock go, so callers can ask the tray afterwards
// without holding both locks.
bool status_ready(UpdateState& state) {
  std::lock_guard lock(state.mutex);
  return state.status.kind == UpdateStatus::Kind::Ready;
}

UpdateTrayView tray_view(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  if (!state->links.tray_view) return {};
  return state->links.tray_view(app);
}

}  // namespace

// Ready with an open gate and no session gives the enabled item; ready with an open gate during a
// session gives the disabled text; anything else gives no item.
std::optional<UpdateTrayItem> update_tray_item(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  bool ready = status_ready(*state);
  UpdateTrayView tray = tray_view(app);
  if (!ready || !tray.gate_open) return std::nullopt;
  if (tray.session_idle) return UpdateTrayItem{"Restart to update", true};
  return UpdateTrayItem{"Update ready after your session", false};
}

// Tests the conditions again at the click, since the menu may have been built before a session
// began or the gate closed. If they no longer hold, the tray is told to refresh instead.
void restart_to_update(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  // Never two locks at once here: the status is copied first, the tray read after.
  bool ready = status_ready(*state);
  UpdateTrayView tray = tray_view(app);
  if (ready && tray.gate_open && tray.session_idle) {
    {
      // The flag must be set before the quit, because the exit step installs nothing without it.
      // The lock ends with this block, as that step takes it again.
      std::lock_guard lock(state->mutex);
      state->restart_requested = true;
    }
    if (state->links.quit) state->links.quit(app);
    return;
  }
  tray_changed(app);
}

void clear_restart_request(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  std::lock_guard lock(state->mutex);
  state->restart_requested = false;
}

void install_update_on_exit(shell::App& app) {
  auto state = app.state_of<UpdateState>();
  std::optional<PendingUpdate> pending;
  {
    std::lock_guard lock(state->mutex);
    // The TrayStore lock is taken inside this one: the one allowed order.
    UpdateTrayView tray = tray_view(app);
    bool requested = state->restart_requested;
    state->restart_requested = false;  // consumed whatever follows
    // A session begun between click and exit fails this test: the package stays where it is, the
    // flag is already cleared and the exit proceeds normally.
    if (requested && state->status.kind == UpdateStatus::Kind::Ready && tray.gate_open &&
        tray.session_idle) {
      pending = std::move(state->pending);
      // A moved-from optional still holds a value, so it is emptied explicitly. Taking the package
      // out lets the installation run without the lock.
      state->pending.reset();
    }
  }
  if (!pending) return;
  // A failure is silent: the exit goes on as it would without an update.
  (void)install_pending_update(app, *pending);
}

// Reads the effective settings afresh, so development overrides apply here as they did in the
// check. A return with success is not expected, since a started installer ends the process.
Result<void, UpdateError> install_pending_update(shell::App& app, const PendingUpdate& pending) {
  auto service = app.service<UpdateService>();
  if (!service) return fail(UpdateError{UpdateError::Kind::Other, "no update service"});
  Json plugins = effective_plugin_settings(app);
  Json settings = Json::object();
  if (auto it = plugins.find("updater"); it != plugins.end()) settings = *it;
  return service->install(settings, pending.record, pending.package);
}

}  // namespace quillet
