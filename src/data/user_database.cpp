#include "data/user_database.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>

#include "data/backup.h"
#include "data/batches.h"
#include "platform/app_data.h"
#include "platform/services.h"
#include "util/atomic_file.h"
#include "util/encoding.h"

namespace quillet {

namespace fs = std::filesystem;

ErrorCode user_db_error_kind(UserDbError error) {
  switch (error) {
    case UserDbError::NotSignedIn: return ErrorCode::NotSignedIn;
    case UserDbError::InvalidUserId: return ErrorCode::InvalidUserId;
    case UserDbError::OwnerMismatch: return ErrorCode::DatabaseOwnerMismatch;
    case UserDbError::ClaimFailed: return ErrorCode::DatabaseClaimFailed;
    case UserDbError::BackupFailed: return ErrorCode::DatabaseBackupFailed;
    case UserDbError::OpenFailed: return ErrorCode::DatabaseOpenFailed;
  }
  return ErrorCode::DatabaseOpenFailed;
}

std::string user_db_error_code(UserDbError error) {
  return std::string(error_code_name(user_db_error_kind(error)));
}

std::string per_user_db_name(std::string_view user_id) {
  return "focus-" + std::string(user_id) + ".db";
}

namespace {

// What a file says about its owner: whether it has the local_account table and, if so, the
// user_id of row 1 (read as text whatever the column holds). Names main explicitly, and runs only
// on connections of the host's own, so nothing a page made can stand in for the table.
struct OwnerRow {
  bool has_table = false;
  std::optional<std::string> owner;
};

Result<OwnerRow> query_owner(sql::Connection& conn) {
  sqlite3* db = conn.handle();
  OwnerRow out;
  {
    auto table = conn.prepare(
        "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = 'local_account'");
    if (!table.ok()) return fail(table.error());
    int rc = sqlite3_step(table.value().get());
    if (rc == SQLITE_DONE) return out;
    if (rc != SQLITE_ROW) return fail(sql::database_error(db));
  }
  out.has_table = true;
  auto row = conn.prepare("SELECT user_id FROM main.local_account WHERE id = 1");
  if (!row.ok()) return fail(row.error());
  int rc = sqlite3_step(row.value().get());
  if (rc == SQLITE_DONE) return out;
  if (rc != SQLITE_ROW) return fail(sql::database_error(db));
  sqlite3_stmt* s = row.value().get();
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  out.owner = std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
  return out;
}

std::optional<std::string> signed_in_user(shell::App& app, const ActiveDatabase& active) {
  if (!active.current_user) return std::nullopt;
  auto user = active.current_user(app);
  if (!user) return std::nullopt;
  return user->id;
}

// After every wait: is the account that an operation started for still the signed-in one?
bool still_signed_in(shell::App& app, const ActiveDatabase& active, const std::string& uid) {
  auto now = signed_in_user(app, active);
  return now && *now == uid;
}

Result<fs::path> data_dir(shell::App& app, const ActiveDatabase& active) {
  if (active.data_dir) return active.data_dir(app);
  return platform::app_data_dir(app.platform(), app.config().identifier);
}

std::shared_ptr<Clock> clock_of(shell::App& app) {
  auto clock = app.platform().clock;
  return clock ? clock : std::make_shared<SystemClock>();
}

UserDbResult<void> make_backup(shell::App& app, const fs::path& folder,
                               const ActiveDatabaseEntry& entry, std::string_view label) {
  if (!label_kept_apart(entry.backup_prefix, label)) {
    std::fprintf(stderr, "[db] backup refused: the label begins with an account id\n");
    return fail(UserDbError::BackupFailed);
  }
  std::string name =
      backup_file_name(prefixed_label(entry.backup_prefix, label), clock_of(app)->wall_ms());
  Status st = write_backup(entry.pool->path(), folder, name, entry.backup_prefix);
  if (!st.ok()) {
    std::fprintf(stderr, "[db] backup %s failed: %s\n", name.c_str(), st.error().text.c_str());
    return fail(UserDbError::BackupFailed);
  }
  return {};
}

// What the open has found and opened before it takes the ActiveDatabase lock.
struct PreparedOpen {
  std::string user_id;
  std::string backup_prefix;
  std::shared_ptr<sql::Pool> pool;
};

UserDbResult<PreparedOpen> prepare_open(shell::App& app, ActiveDatabase& active) {
  auto uid = signed_in_user(app, active);
  if (!uid) return fail(UserDbError::NotSignedIn);

  auto folder = data_dir(app, active);
  if (!folder.ok()) return fail(UserDbError::OpenFailed);
  // Durably: a database created in a folder whose name a power cut takes is lost with it. And
  // privately: the folder is the user's alone, also one an earlier start left open.
  if (Status st = files::make_private_dirs(folder.value()); !st.ok()) {
    std::fprintf(stderr, "[db] open failed: %s\n", st.error().text.c_str());
    return fail(UserDbError::OpenFailed);
  }

  if (!is_lower_hyphenated_uuid(*uid)) return fail(UserDbError::InvalidUserId);

  auto path = choose_database_file(folder.value(), *uid);
  if (!path.ok()) return fail(path.error());
  std::string prefix = path.value().filename() == kDefaultDbName ? "" : *uid;

  sql::PoolOptions options;
  options.connect.path = path.value().string();
  options.connect.create = true;
  options.connect.restrict_attach = true;
  options.connect.writable = true;
  options.clock = clock_of(app);
  auto pool = sql::Pool::create(std::move(options));
  if (!pool.ok()) {
    std::fprintf(stderr, "[db] open failed: %s\n", pool.error().text.c_str());
    return fail(UserDbError::OpenFailed);
  }
  if (!sql_registry(app)) {
    pool.value()->close();
    return fail(UserDbError::OpenFailed);
  }
  return PreparedOpen{*uid, std::move(prefix), std::move(pool.value())};
}

// Publishes the opened pool. Runs with the ActiveDatabase lock held.
UserDbResult<void> publish_open(shell::App& app, ActiveDatabase& active,
                                const PreparedOpen& opened) {
  // The lookups and the wait for the lock may have taken a while: a sign-out meanwhile must not
  // leave this account's file open after its close has run.
  if (!still_signed_in(app, active, opened.user_id)) {
    opened.pool->close();
    return fail(UserDbError::NotSignedIn);
  }
  sql_registry(app)->publish(kActiveDbAlias, opened.pool);
  auto old = std::exchange(active.entry,
                           ActiveDatabaseEntry{opened.user_id, opened.backup_prefix, opened.pool});
  if (old && old->pool != opened.pool) old->pool->close();
  return {};
}

UserDbResult<void> claim_locked(shell::App& app, ActiveDatabase& active, const std::string& uid,
                                const fs::path& folder) {
  if (!still_signed_in(app, active, uid)) return fail(UserDbError::NotSignedIn);
  if (!active.entry) return fail(UserDbError::NotSignedIn);
  ActiveDatabaseEntry& entry = *active.entry;
  if (entry.user_id != uid) return fail(UserDbError::OwnerMismatch);
  if (!is_lower_hyphenated_uuid(uid)) return fail(UserDbError::InvalidUserId);

  // A connection of the claim's own: pooled ones have run page statements.
  sql::ConnectOptions options;
  options.path = entry.pool->path();
  options.restrict_attach = true;
  auto opened = sql::Connection::open(options);
  if (!opened.ok()) {
    std::fprintf(stderr, "[db] claim: %s\n", opened.error().text.c_str());
    return fail(UserDbError::ClaimFailed);
  }
  sql::Connection& c = *opened.value();
  {
    auto owner = query_owner(c);
    if (!owner.ok()) {
      std::fprintf(stderr, "[db] claim: owner lookup failed: %s\n", owner.error().text.c_str());
      return fail(UserDbError::ClaimFailed);
    }
    // Without the table the migrations have not run to the end: nothing can be claimed.
    if (!owner.value().has_table) return fail(UserDbError::ClaimFailed);
    if (owner.value().owner) {
      if (*owner.value().owner == uid) return {};  // already this account's: nothing to write
      return fail(UserDbError::OwnerMismatch);
    }
  }

  if (auto b = make_backup(app, folder, entry, "pre-claim"); !b.ok()) return b;
  if (!still_signed_in(app, active, uid)) return fail(UserDbError::NotSignedIn);

  if (!c.exec("BEGIN IMMEDIATE").ok()) return fail(UserDbError::ClaimFailed);
  bool written = false;
  {
    auto insert = c.prepare(
        "INSERT INTO main.local_account (id, user_id, claimed_at) "
        "VALUES (1, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    if (insert.ok()) {
      sqlite3_stmt* s = insert.value().get();
      sqlite3_bind_text64(s, 1, uid.data(), uid.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      written = sqlite3_step(s) == SQLITE_DONE;
      if (!written) {
        std::fprintf(stderr, "[db] claim: %s\n", sql::database_error_text(c.handle()).c_str());
      }
    }
  }
  if (!written || !c.exec("COMMIT").ok()) {
    (void)c.exec("ROLLBACK");
    return fail(UserDbError::ClaimFailed);
  }
  // A trigger the pages made may have dropped or removed the row without an error: only an
  // owner read back counts as claimed.
  auto owner = query_owner(c);
  if (!owner.ok() || owner.value().owner != uid) {
    std::fprintf(stderr, "[db] claim: the owner row did not stay\n");
    return fail(UserDbError::ClaimFailed);
  }
  return {};
}

// Why the database file at `path` (or its journal, WAL or shared-memory file) must not be opened:
// a link, a FIFO or a device there would be followed, or read forever; another user's file is
// not this user's data. Null when usable; a file others can read is made private first.
std::optional<std::string> unusable_database_file(const fs::path& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    if (auto why = files::unusable_private_file(path.string() + suffix)) return why;
  }
  return std::nullopt;
}

}  // namespace

UserDbResult<OwnerLookup> read_file_owner(const fs::path& path) {
  // Not following a link: a dangling symlink is not absent, and opening it would create its
  // target.
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return OwnerLookup{OwnerLookup::Kind::Missing, {}};
  if (ec) return fail(UserDbError::OpenFailed);
  if (auto why = unusable_database_file(path)) {
    std::fprintf(stderr, "[db] %s is refused: %s\n", path.c_str(), why->c_str());
    return fail(UserDbError::OpenFailed);
  }
  sql::ConnectOptions options;
  options.path = path.string();
  options.create = false;
  auto conn = sql::Connection::open(options);
  if (!conn.ok()) {
    std::fprintf(stderr, "[db] owner lookup of %s failed: %s\n", path.c_str(),
                 conn.error().text.c_str());
    return fail(UserDbError::OpenFailed);
  }
  auto owner = query_owner(*conn.value());
  if (!owner.ok()) {
    std::fprintf(stderr, "[db] owner lookup of %s failed: %s\n", path.c_str(),
                 owner.error().text.c_str());
    return fail(UserDbError::OpenFailed);
  }
  if (!owner.value().owner) return OwnerLookup{OwnerLookup::Kind::Unclaimed, {}};
  return OwnerLookup{OwnerLookup::Kind::Owned, std::move(*owner.value().owner)};
}

UserDbResult<fs::path> choose_database_file(const fs::path& folder, const std::string& user_id) {
  fs::path own = folder / per_user_db_name(user_id);
  fs::path shared = folder / kDefaultDbName;
  auto a = read_file_owner(own);
  if (!a.ok()) return fail(a.error());
  if (a.value().kind == OwnerLookup::Kind::Owned) {
    if (a.value().owner == user_id) return own;
    return fail(UserDbError::OwnerMismatch);
  }
  auto b = read_file_owner(shared);
  if (!b.ok()) return fail(b.error());
  if (b.value().kind == OwnerLookup::Kind::Owned && b.value().owner != user_id) return own;
  return shared;
}

namespace {

Status as_status(const UserDbResult<void>& r) {
  if (r.ok()) return {};
  return fail_text(user_db_error_code(r.error()), user_db_error_kind(r.error()));
}

Status code_status(UserDbError e) {
  return fail_text(user_db_error_code(e), user_db_error_kind(e));
}

// Runs `work` on the blocking-work pool with the lock still held, releases it, then runs
// `after`. The copy and the owner's insert wait for the disk; no runtime worker waits for them.
void on_blocking_pool(shell::App& app, AsyncLock::Held held, std::function<void()> work,
                      std::function<void()> after) {
  auto lock = std::make_shared<AsyncLock::Held>(std::move(held));
  app.runtime().spawn_blocking([lock, work = std::move(work), after = std::move(after)] {
    work();
    lock->release();
    after();
  });
}

}  // namespace

void open_user_database(shell::App& app, DataDone done) {
  auto active = app.state_of<ActiveDatabase>();
  auto prepared = prepare_open(app, *active);
  if (!prepared.ok()) return done(code_status(prepared.error()));
  active->lock.lock(app.runtime(), [&app, active, opened = std::move(prepared.value()),
                                    done = std::move(done)](AsyncLock::Held held) {
    auto published = publish_open(app, *active, opened);
    held.release();
    done(as_status(published));
  });
}

void claim_user_database(shell::App& app, DataDone done) {
  auto active = app.state_of<ActiveDatabase>();

  // A failed claim always ends with the database closed, before the answer.
  auto failed = [&app, done](UserDbError e) {
    close_active_database(app, [done, e] { done(code_status(e)); });
  };

  auto uid = signed_in_user(app, *active);
  if (!uid) return failed(UserDbError::NotSignedIn);
  auto folder = data_dir(app, *active);
  if (!folder.ok()) return failed(UserDbError::OpenFailed);

  active->lock.lock(app.runtime(), [&app, active, uid = *uid, folder = folder.value(), done,
                                    failed](AsyncLock::Held held) {
    auto claimed = std::make_shared<UserDbResult<void>>();
    on_blocking_pool(
        app, std::move(held),
        [&app, active, uid, folder, claimed] {
          *claimed = claim_locked(app, *active, uid, backups_dir(folder));
          if (!claimed->ok()) return;
          // Still holding the lock, so the entry cannot be taken meanwhile: a claim that lost a
          // race with a sign-out does not reopen what the sign-out closed.
          if (!still_signed_in(app, *active, uid) || !active->entry ||
              active->entry->pool->is_closed()) {
            *claimed = fail(UserDbError::NotSignedIn);
            return;
          }
          if (active->on_opened) active->on_opened(app);
        },
        [&app, active, uid, claimed, done, failed] {
          if (!claimed->ok()) return failed(claimed->error());
          // A sign-out announced after on_opened is withdrawn after us by whoever hears the
          // account; one announced before it is seen here.
          if (!still_signed_in(app, *active, uid)) return failed(UserDbError::NotSignedIn);
          done({});
        });
  });
}

void backup_active_database(shell::App& app, std::string label, DataDone done) {
  auto active = app.state_of<ActiveDatabase>();
  auto folder = data_dir(app, *active);
  if (!folder.ok()) return done(code_status(UserDbError::OpenFailed));
  auto with_lock = [&app, active, folder = backups_dir(folder.value()), label = std::move(label),
                    done = std::move(done)](AsyncLock::Held held) {
    if (!active->entry) {
      held.release();
      return done(code_status(UserDbError::NotSignedIn));
    }
    auto made = std::make_shared<UserDbResult<void>>();
    auto copy = [&app, folder, label, made, entry = *active->entry] {
      *made = make_backup(app, folder, entry, label);
    };
    on_blocking_pool(app, std::move(held), copy, [made, done] { done(as_status(*made)); });
  };
  active->lock.lock(app.runtime(), std::move(with_lock));
}

void close_active_database(shell::App& app, std::function<void()> done, CloseNotice notice) {
  auto active = app.state_of<ActiveDatabase>();
  if (active->on_closed && notice == CloseNotice::Tell) active->on_closed(app);
  auto finish = [&app, done = std::move(done)](std::optional<ActiveDatabaseEntry> taken) {
    if (PoolRegistry* registry = sql_registry(app)) registry->withdraw(kActiveDbAlias);
    if (taken && taken->pool) taken->pool->close();
    if (done) done();
  };
  active->lock.lock(app.runtime(), [active, finish = std::move(finish)](AsyncLock::Held held) {
    auto taken = std::exchange(active->entry, std::nullopt);
    held.release();
    finish(std::move(taken));
  });
}

void close_active_database_and_wait(shell::App& app) {
  std::promise<void> closed;
  auto future = closed.get_future();
  close_active_database(app, [&closed] { closed.set_value(); });
  future.wait();
}

}  // namespace quillet
