#pragma once
// The signed-in user's database: choosing the file by owner, opening it as a restricted
// connection pool, claiming it, backing it up and closing it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/async_lock.h"
#include "data/connection_pool.h"
#include "shell/app.h"

namespace quillet {

// The account side's answer to "who is signed in": the user only while the account state is
// usable (an account manager is present, a user is set and the status is signed_in or
// offline_authenticated), else nothing. Thread: any; it may be called from several runtime
// tasks at once and must not wait for the ActiveDatabase lock.
struct SignedInUser {
  std::string id;
};
using CurrentUserFn = std::function<std::optional<SignedInUser>(shell::App&)>;
// The application-data folder (the database files and "backups" live in it).
using DataDirFn = std::function<Result<std::filesystem::path>(shell::App&)>;
// Told that the user's data has opened or closed; the data store does not know who listens.
using DataMomentFn = std::function<void(shell::App&)>;

struct ActiveDatabaseEntry {
  std::string user_id;              // the account the file was opened for
  std::string backup_prefix;        // empty for "focus.db", else the user id
  std::shared_ptr<sql::Pool> pool;  // also registered with the SQL service
};

// One holder at a time, waiters served in arrival order without holding a thread; taken before
// the SQL service's connection registry where both are held. `entry` is read and written only
// with `lock` held.
struct ActiveDatabase {
  // Seams, set once before the application runs and never changed afterwards. Without
  // current_user nobody counts as signed in; without data_dir the folder is the platform's
  // application-data folder. on_opened is told after each successful claim, on_closed at the
  // start of each close; without them nobody is told.
  CurrentUserFn current_user;
  DataDirFn data_dir;
  DataMomentFn on_opened;
  DataMomentFn on_closed;

  AsyncLock lock;
  std::optional<ActiveDatabaseEntry> entry;
};

enum class UserDbError {
  NotSignedIn,
  InvalidUserId,
  OwnerMismatch,
  ClaimFailed,
  BackupFailed,
  OpenFailed,
};
// The code text a command answers: "not_signed_in", "invalid_user_id", ...; the same name as its
// kind.
std::string user_db_error_code(UserDbError error);
ErrorCode user_db_error_kind(UserDbError error);

template <class T>
using UserDbResult = Result<T, UserDbError>;

inline constexpr const char* kDefaultDbName = "focus.db";
std::string per_user_db_name(std::string_view user_id);  // "focus-<id>.db"

struct OwnerLookup {
  enum class Kind { Missing, Unclaimed, Owned };
  Kind kind = Kind::Missing;
  std::string owner;  // Owned only
};

// Missing only when nothing at all lies at `path`; anything else there that cannot be inspected,
// opened or queried (a dangling symlink, a folder, an unreadable file) is OpenFailed, so that it
// never counts as free.
UserDbResult<OwnerLookup> read_file_owner(const std::filesystem::path& path);
// The user's file in `folder`: the per-user file when it is the user's, else "focus.db" when it
// is missing, unclaimed or the user's, else the per-user file (refused when another's).
UserDbResult<std::filesystem::path> choose_database_file(const std::filesystem::path& folder,
                                                         const std::string& user_id);

// Command bodies. Each answers once through `done`: on the calling thread, on a runtime worker or
// on a blocking-work worker. While they wait for the ActiveDatabase lock they hold no thread;
// the backup copy and the claim's insert run on the blocking-work pool. Thread: a runtime worker
// (the owner lookups and the pool's first connection wait for the files).
using DataDone = std::function<void(Status)>;
void open_user_database(shell::App& app, DataDone done);
void claim_user_database(shell::App& app, DataDone done);
void backup_active_database(shell::App& app, std::string label, DataDone done);
// Whether a close tells on_closed. Quiet is for the one who listens, when it closes itself and
// has already done what it does on a close.
enum class CloseNotice { Tell, Quiet };
// Undoes what open and claim set up: tells on_closed (unless Quiet), then takes the entry and the
// registered connection name and calls `done` (if any). Never fails; closing twice finds nothing
// the second time. It waits until statements in flight have finished. Thread: a runtime worker
// (the owner of the user's data spawns it when the account leaves the authenticated states).
void close_active_database(shell::App& app, std::function<void()> done = nullptr,
                           CloseNotice notice = CloseNotice::Tell);
// The same, waiting for the end. Thread: anything but a runtime worker (tests, the harness).
void close_active_database_and_wait(shell::App& app);

}  // namespace quillet
