#pragma once
// Software updates: one shared record of the update state, the start-up key check, the tray's
// restart item and the installation at exit.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
  std::string signature;  // the package's minisign signature file, as text
};

struct PendingUpdate {
  UpdateRecord record;
  std::string package;  // verified package bytes, in memory until the installation
};

// One lock over all three fields. Lock order: UpdateState before TrayStore; nobody calls
// refresh_tray while holding this lock.
struct UpdateState {
  std::mutex mutex;
  std::optional<PendingUpdate> pending;
  UpdateStatus status;
  bool restart_requested = false;
};

// The update service: reads the feed, downloads and verifies a package, installs it.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
};
std::shared_ptr<UpdateService> make_update_service();

inline constexpr const char* kUpdaterKeyPlaceholder = "REPLACE_WITH_TAVRIN_UPDATER_PUBLIC_KEY";

void set_update_status(shell::App& app, UpdateStatus status);

// Decides from the configured key text whether updates run (the start-up check, without side
// effects): true when the key is usable.
bool update_key_usable(const Json& plugins);

// Last step of setup; never fails. Thread: event loop.
void init_updater(shell::App& app);
// The background task started by init_updater.
void update_check_loop(shell::App& app);

struct UpdateTrayItem {
  std::string text;
  bool enabled = false;
};
std::optional<UpdateTrayItem> update_tray_item(shell::App& app);
void restart_to_update(shell::App& app);
void clear_restart_request(shell::App& app);
// Thread: event loop, on the Exit run event.
void install_update_on_exit(shell::App& app);
// Writes the verified package to a private file and starts it as the installer; answers an
// error when it could not. On success the process is about to end with code 0.
Status install_pending_update(shell::App& app, const PendingUpdate& pending);

}  // namespace quillet
