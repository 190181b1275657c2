#pragma once
// Software updates: one shared record of the update state, the start-up key check, the
// background check-and-download task, the tray's restart item and the installation at exit.
// Nothing here reaches the web UI. What the updater needs of the tray and of quitting it reaches
// through UpdateLinks, which start-up (app/) connects.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/app.h"

namespace quillet {

enum class UpdateFailureKind { Network, Signature, ReleaseData, Other };

struct UpdateStatus {
  enum class Kind { Disabled, Idle, Checking, UpToDate, Downloading, Ready, Failed };
  Kind kind = Kind::Disabled;
  std::string version;                                   // downloading, ready
  UpdateFailureKind failure = UpdateFailureKind::Other;  // failed
  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// The feed's record of a found update, handed back unchanged to the installer.
struct UpdateRecord {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;  // Base64 of the package's minisign signature file, as the feed gives it
  friend bool operator==(const UpdateRecord&, const UpdateRecord&) = default;
};

struct PendingUpdate {
  UpdateRecord record;
  std::string package;  // verified package bytes, in memory until the installation
};

// What the tray says about the moment: whether the user's data is open there, and whether the
// focus session it last applied is "none".
struct UpdateTrayView {
  bool gate_open = false;
  bool session_idle = false;
};

// What the updater asks of the rest of the host. Set once before the application runs and never
// changed afterwards; an empty one reads as a closed gate or does nothing.
struct UpdateLinks {
  // Takes the tray's lock: called with or without the UpdateState lock, never the other way.
  std::function<UpdateTrayView(shell::App&)> tray_view;
  // The orderly quit, whose Exit run event installs the update.
  std::function<void(shell::App&)> quit;
  // The restart item may read differently now. Never called with the UpdateState lock held.
  std::function<void(shell::App&)> tray_changed;
};

// One lock over the three fields after `links`. Lock order: UpdateState before TrayStore; nobody
// rebuilds the tray while holding this lock.
struct UpdateState {
  UpdateLinks links;

  std::mutex mutex;
  std::optional<PendingUpdate> pending;
  UpdateStatus status;
  bool restart_requested = false;
};

// ---- the update service ---------------------------------------------------------------------

// A failure of the update service. classify_update_failure turns it into the kind that the
// status keeps and that decides the wait before the next check; the message is for tests only.
struct UpdateError {
  enum class Kind {
    HttpClient,             // no client, the request not sent, no answer in time, body unreadable
    PackageHttpStatus,      // the package server answered outside 200..299
    Minisign,               // not minisign data, another key, or does not verify
    Base64,                 // the signature or the public key is not valid Base64
    Utf8,                   // the decoded signature is not UTF-8 text
    SignedVersionMismatch,  // signed for another version than the announced one
    SignedVersionMissing,   // names no version although the configuration requires it
    Semver,                 // a version text is not a semantic version
    FeedJson,               // the feed's answer is not the expected JSON
    ReleaseNotFound,        // no feed endpoint gave a release
    UrlParse,               // an endpoint's or the package's address is unusable
    TargetNotFound,         // the release has no package for this platform
    NoEndpoints,            // no feed endpoint is configured
    InsecureEndpoint,       // a feed endpoint is not https
    Io,                     // files and folders of the operating system
    UnsupportedArch,        // no package platform for this processor
    InstallerStart,         // the installer could not be started
    Other,
  };
  Kind kind = Kind::Other;
  std::string message;
};

UpdateFailureKind classify_update_failure(const UpdateError& error);

// Checks one feed and downloads one package. Thread: a runtime worker (blocking calls).
class Updater {
 public:
  virtual ~Updater() = default;
  // No update (none newer than the running version, or the feed answered 204) or the record of
  // a strictly newer release for this platform.
  virtual Result<std::optional<UpdateRecord>, UpdateError> check() = 0;
  // The package bytes, verified against the configured key and, where required, signed for the
  // announced version.
  virtual Result<std::string, UpdateError> download_and_verify(const UpdateRecord& record) = 0;
};

struct UpdaterConfig {
  Json settings = Json::object();  // the effective "updater" plugin settings
  std::string current_version;
  std::chrono::seconds timeout{600};
};

// The shell's update service, registered with the application builder.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  virtual Result<std::shared_ptr<Updater>, UpdateError> build(const UpdaterConfig& config) = 0;
  // Writes the package to a private temporary file and starts it as the installer in the
  // configured mode; then ends the process with exit code 0 and does not return. Answers an
  // error, having removed what it wrote, when the installer could not be started.
  // Thread: event loop, at exit.
  virtual Result<void, UpdateError> install(const Json& settings, const UpdateRecord& record,
                                            std::string_view package) = 0;
};

// The real service with the development settings of the environment (see net/http_client.h).
std::shared_ptr<UpdateService> make_update_service();

// ---- start-up and the background task ---------------------------------------------------------

inline constexpr const char* kUpdaterKeyPlaceholder = "REPLACE_WITH_TAVRIN_UPDATER_PUBLIC_KEY";

// The plugin settings with the development overrides applied: TAVRIN_DEV_UPDATE_FEED replaces
// the updater's endpoints with one address, TAVRIN_DEV_UPDATE_PUBKEY its public key. Release
// builds answer the settings unchanged whatever the environment holds.
using EnvLookup = std::function<const char*(const char*)>;
Json effective_plugin_settings(const Json& plugins, const EnvLookup& env);
Json effective_plugin_settings(const shell::App& app);

void set_update_status(shell::App& app, UpdateStatus status);

// Decides from the plugin settings whether updates run (the start-up check, without side
// effects): true when the updater entry holds a usable public key.
bool update_key_usable(const Json& plugins);

// Last step of setup; never fails. Thread: event loop.
void init_updater(shell::App& app);

// The outcome of one check-and-download cycle of the background task.
struct UpdateCycleOutcome {
  struct UpToDate {};
  struct Failed {
    UpdateFailureKind kind;
  };
  struct Ready {
    UpdateRecord record;
    std::string version;
    std::string package;
  };
  std::variant<UpToDate, Failed, Ready> value;
};

inline constexpr std::chrono::seconds kFirstCheckDelay{60};
inline constexpr std::chrono::seconds kRecheckAfterUpToDate{21600};
inline constexpr std::chrono::seconds kRecheckAfterNetworkFailure{3600};
inline constexpr std::chrono::seconds kRecheckAfterOtherFailure{21600};
inline constexpr std::chrono::seconds kUpdateRequestTimeout{600};

// The background task started by init_updater: waits through the platform clock, checks,
// downloads, and ends once a verified update is stored. Thread: a runtime worker.
void update_check_loop(shell::App& app);
// One cycle: status checking, then the service's build, check and download.
UpdateCycleOutcome run_update_cycle(shell::App& app);

// ---- restart to update and the installation at exit -----------------------------------------

struct UpdateTrayItem {
  std::string text;
  bool enabled = false;
  friend bool operator==(const UpdateTrayItem&, const UpdateTrayItem&) = default;
};
// Thread: any; takes the UpdateState lock, then (separately) the TrayStore lock.
std::optional<UpdateTrayItem> update_tray_item(shell::App& app);
// Thread: event loop (tray click).
void restart_to_update(shell::App& app);
// Thread: whichever changed the tray gate.
void clear_restart_request(shell::App& app);
// Thread: event loop, on the Exit run event. Does not return when the installer starts.
void install_update_on_exit(shell::App& app);
// Hands the pending update to the update service's installation; answers its error.
Result<void, UpdateError> install_pending_update(shell::App& app, const PendingUpdate& pending);

}  // namespace quillet
