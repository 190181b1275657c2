#pragma once
// SQLite connections and connection pools for the user database. Every connection the host opens
// enforces foreign keys, waits up to 5 seconds for a busy file and keeps a small cache of
// prepared statements. What a statement from a page or a batch may do is decided here, once, by
// the connection's guard (an SQLite authorizer), not by looking at SQL text.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/clock.h"
#include "util/json.h"
#include "util/result.h"

namespace quillet::sql {

// "error returned from database: (code: <extended code>) <message>" for the last failure on `db`.
std::string database_error_text(sqlite3* db);
std::string database_error_text(int extended_code, std::string_view message);
// The kind of failure an extended SQLite result code is.
ErrorCode error_code_of(int extended_code);
// The last failure on `db` (or the given one) as an Error: the text above and its kind.
Error database_error(sqlite3* db);
Error database_error(int extended_code, std::string_view message);

inline constexpr std::chrono::milliseconds kBusyTimeout{5000};
inline constexpr std::size_t kStatementCacheSize = 100;
inline constexpr const char* kRestrictFailedText = "could not restrict the database connection";
inline constexpr const char* kReadOnlyText = "the database file can only be opened for reading";
inline constexpr const char* kPoolTimedOutText =
    "pool timed out while waiting for an open connection";
inline constexpr const char* kPoolClosedText = "attempted to acquire a connection on a closed pool";

// Who is running statements on a connection right now. The authorizer reads it at prepare time
// and again whenever SQLite re-prepares a statement, so it is set for the whole use.
//
// A pooled connection outlives the statement that used it, so a page may leave nothing behind on
// it: no pragma may be set (only read), except the write-ahead journal the data layer switches
// to, and no TEMP table, view, index or trigger may be made (a TEMP object named like a table of
// main would shadow it for every later statement on that connection).
enum class Guard {
  Host,   // the host's own statements: anything
  Page,   // select/execute from the main window: the rules above
  Batch,  // a db_transaction statement: additionally no BEGIN/COMMIT/ROLLBACK/END/SAVEPOINT/RELEASE
};

struct ConnectOptions {
  std::string path;
  bool create = false;           // create a missing file (else opening a missing file fails)
  bool restrict_attach = false;  // the user-database pool's after-connect restriction
  int attach_limit = -1;         // >= 0: set SQLITE_LIMIT_ATTACHED to this (the backup copy's 1)
  // Fail when SQLite could open the file only for reading (a read-only file, folder or mount),
  // which it otherwise does without a word, leaving every later write to fail.
  bool writable = false;
};

class Connection;

// A prepared statement borrowed from a connection's cache; reset and unbound when it goes back.
class CachedStatement {
 public:
  CachedStatement() = default;
  CachedStatement(CachedStatement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
  CachedStatement& operator=(CachedStatement&& o) noexcept;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement() { release(); }

  sqlite3_stmt* get() const { return stmt_; }
  void release();

 private:
  friend class Connection;
  explicit CachedStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Opens and sets up a connection: extended result codes, SQLite's defensive mode (no writable
  // schema, no journal_mode OFF, no writes to shadow tables), foreign keys on, busy timeout, and
  // the attachment restriction when asked. Failure: the database error text or the
  // restriction's text.
  static Result<std::unique_ptr<Connection>> open(const ConnectOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  void set_guard(Guard guard) { guard_ = guard; }
  Guard guard() const { return guard_; }

  // Prepares exactly one statement under the current guard, from the cache when it was prepared
  // before under the same guard. A non-blank tail, an empty text or (for batches) a statement
  // that would begin or end a transaction is refused with a description; other failures answer
  // the database error text.
  Result<CachedStatement> prepare(std::string_view sql);

  // Runs host-internal SQL (pragmas) under the Host guard, never cached.
  Status exec(const char* sql);
  // The same for one statement that runs often (BEGIN IMMEDIATE, COMMIT): kept prepared.
  Status exec_cached(const char* sql);

  // The pool's check before lending the connection: not inside a transaction and answering.
  bool healthy();

  std::chrono::steady_clock::time_point created_at;
  std::chrono::steady_clock::time_point idle_since;

 private:
  Connection() = default;
  static int authorize(void* self, int action, const char* a, const char* b, const char* c,
                       const char* d);

  sqlite3* db_ = nullptr;
  Guard guard_ = Guard::Host;
  bool refused_transaction_control_ = false;
  std::string refusal_;  // why the authorizer refused the statement being prepared, if it did
  // Least recently used first. Key: guard and text.
  struct Entry {
    Guard guard;
    std::string sql;
    sqlite3_stmt* stmt;
  };
  std::list<Entry> cache_;
};

// Binds a JSON array of values to the placeholders in order (null, booleans as 0/1, integers,
// integers above the 64-bit signed range and fractions as doubles, strings as text, arrays and
// objects as their compact JSON text). Failure: the binding error's own text.
Status bind_json(sqlite3* db, sqlite3_stmt* stmt, const Json& values);

// Steps a statement to its end. Answers the rows as JSON objects when `rows` is given.
Status run_statement(sqlite3* db, sqlite3_stmt* stmt, std::vector<Json>* rows = nullptr);

// The number of rows the statement just run changed directly: sqlite3_changes() for a statement
// that changed rows, 0 for any other (SQLite keeps the count of the last INSERT, UPDATE or DELETE
// until the next one, so a CREATE or SELECT after an INSERT would report that INSERT's count).
// `total_before` is sqlite3_total_changes64() taken just before the statement ran.
std::uint64_t changes_since(sqlite3* db, std::int64_t total_before);

struct PoolOptions {
  ConnectOptions connect;
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1'800};
  bool test_before_acquire = true;
  std::shared_ptr<Clock> clock;  // waits and connection ages; the system clock when null
};

class Pool;

// A connection lent by a pool; it goes back when this handle ends, unless discarded.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&& o) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection() { give_back(); }

  Connection* operator->() const { return conn_.get(); }
  Connection& operator*() const { return *conn_; }
  explicit operator bool() const { return conn_ != nullptr; }
  // Closes the connection instead of returning it (it may hold a setting the pool must not keep).
  void discard();

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  void give_back();
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
};

// Up to max_connections connections on one file, opened on demand. Waiters are served in arrival
// order; a waiter that gets nothing within acquire_timeout fails. Thread: any.
//
// A page's statement may never end on its own (a recursive query without a bound): closing the
// pool interrupts what runs on its lent connections, and a statement started on one after the
// close is stopped at its first progress check, so the close never waits for such a statement.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the first connection at once (so a file that cannot be opened fails here) and keeps it.
  static Result<std::shared_ptr<Pool>> create(PoolOptions options);
  ~Pool();

  Result<PooledConnection> acquire();
  // Refuses new acquires, fails the waiters, interrupts the statements running on lent
  // connections (they fail with SQLITE_INTERRUPT), waits until every lent connection is back,
  // closes all connections. Idempotent; later calls also wait for the first to finish.
  void close();
  bool is_closed() const;
  const std::string& path() const { return options_.connect.path; }
  // Connections open right now (lent and idle), for tests.
  std::size_t size() const;

 private:
  friend class PooledConnection;
  struct Waiter {
    StopToken wake;
    std::unique_ptr<Connection> conn;  // handed over directly by a returning connection
    bool may_open = false;             // a slot freed up: the waiter opens its own connection
  };
  explicit Pool(PoolOptions options);
  Result<std::unique_ptr<Connection>> open_connection();
  void give_back(std::unique_ptr<Connection> conn, bool discard);
  bool expired(const Connection& c, std::chrono::steady_clock::time_point now) const;
  void reap_idle_locked(std::chrono::steady_clock::time_point now,
                        std::vector<std::unique_ptr<Connection>>& doomed);

  PoolOptions options_;
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable all_back_;
  std::deque<std::unique_ptr<Connection>> idle_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
  // Lent right now: interrupted by the close. A connection leaves this list under mutex_ before
  // it can be destroyed, so the close never interrupts a closed handle.
  std::vector<Connection*> lent_;
  std::size_t open_count_ = 0;  // idle + lent + being opened
  bool closed_ = false;
  std::atomic<bool> stopping_{false};  // read by every connection's progress handler
  bool close_done_ = false;
};

}  // namespace quillet::sql
