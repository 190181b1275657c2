/*
 * Opens SQLite connections, restricts what their statements may do, caches prepared statements and
 * lends connections out through a bounded pool. Connection::open configures a handle and installs
 * authorize, which judges statements at prepare time by the guard currently set. A borrower calls
 * Pool::acquire, prepares, binds with bind_json, steps with run_statement, and the
 * PooledConnection returns the connection through Pool::give_back. The pool's mutex protects the
 * idle list, the lent list, the waiters and open_count_; opening and testing connections happens
 * outside it. After close, acquire fails and running statements are stopped.
 */
#include "data/connection_pool.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <limits>

#include "util/encoding.h"

namespace quillet::sql {

namespace {

// Blank: white space, semicolons and comments only (what SQLite itself skips between statements).
bool blank_sql(std::string_view s) {
  // Tells whether the text after a first statement holds another one. "; -- done" is blank, while
  // " SELECT 2" stops at the S and is not.
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c) || c == ';') {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      // The index stops on the newline itself, which the next pass skips as white space.
      i = s.find('\n', i);
      if (i == std::string_view::npos) return true;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      std::size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return true;  // SQLite reads an open comment to the end
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// Text columns are handed to pages as JSON strings, which must be valid UTF-8; SQLite stores
// whatever bytes it was given, so invalid sequences become U+FFFD.
std::string valid_utf8(const char* data, std::size_t size) {
  // Text that is valid already is copied unchanged. Otherwise each sequence is checked by itself:
  // the bytes 41 FF 42 become "A", U+FFFD, "B".
  std::string_view in(data, size);
  if (is_valid_utf8(in)) return std::string(in);
  std::string out;
  out.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    std::size_t len = 0;
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80)
      len = 1;
    else if ((c & 0xE0) == 0xC0)
      len = 2;
    else if ((c & 0xF0) == 0xE0)
      len = 3;
    else if ((c & 0xF8) == 0xF0)
      len = 4;
    // A length of 0 means a stray continuation byte or an impossible lead byte. A sequence cut off
    // by the end fails the size test. In either case one byte is replaced and reading resumes at
    // the next, so a final E2 82 gives two replacement characters.
    if (len > 0 && i + len <= size && is_valid_utf8(in.substr(i, len))) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

}  // namespace

// Gives for example "error returned from database: (code: 2067) UNIQUE constraint failed: t.a",
// with the extended code, not the primary one.
std::string database_error_text(int extended_code, std::string_view message) {
  return "error returned from database: (code: " + std::to_string(extended_code) + ") " +
         std::string(message);
}

std::string database_error_text(sqlite3* db) {
  return database_error_text(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

ErrorCode error_code_of(int extended_code) {
  // Constraints are told apart by their extended code; everything else by its primary code,
  // which an extended code keeps in its low byte.
  switch (extended_code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID: return ErrorCode::Unique;
    case SQLITE_CONSTRAINT_FOREIGNKEY: return ErrorCode::ForeignKey;
    case SQLITE_CONSTRAINT_TRIGGER: return ErrorCode::Trigger;
    default: break;
  }
  // For example SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY, so it becomes Busy.
  // A NOT NULL failure, 1299, reduces to 19 and becomes the general Constraint.
  switch (extended_code & 0xff) {
    case SQLITE_CONSTRAINT: return ErrorCode::Constraint;
    case SQLITE_FULL: return ErrorCode::DiskFull;
    case SQLITE_READONLY: return ErrorCode::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorCode::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ErrorCode::Corrupt;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOLFS:
    case SQLITE_PROTOCOL: return ErrorCode::Io;
    case SQLITE_AUTH:
    case SQLITE_PERM: return ErrorCode::Refused;
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT: return ErrorCode::Closed;
    default: return ErrorCode::Failed;
  }
}

Error database_error(int extended_code, std::string_view message) {
  return Error{database_error_text(extended_code, message), error_code_of(extended_code)};
}

Error database_error(sqlite3* db) {
  return database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

CachedStatement& CachedStatement::operator=(CachedStatement&& o) noexcept {
  if (this != &o) {
    // The statement held so far is reset before the new one is taken. The source is left null, so
    // that it does not reset a statement it no longer holds.
    release();
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

// Ends the use without finalizing, because the connection's cache owns the statement. The reset
// lets go of the read or write the statement still had open. Clearing the bindings keeps old
// values out of the next use: a parameter that is not bound then reads as NULL.
void CachedStatement::release() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  stmt_ = nullptr;
}

// Configures the handle step by step; a failure at any step returns an error and destroys the
// half-built Connection, whose destructor closes the handle.
Result<std::unique_ptr<Connection>> Connection::open(const ConnectOptions& options) {
  std::unique_ptr<Connection> c(new Connection());
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE;
  if (options.create) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(options.path.c_str(), &c->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite normally hands out a handle even when opening fails, and the message is read from it.
    // Without a handle, the result code is all there is to report.
    return fail(c->db_ ? database_error(c->db_) : database_error(rc, sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(c->db_, 1);
  // SQLITE_OPEN_READWRITE falls back to read-only for a write-protected file without failing, so a
  // caller that needs to write has to be told here.
  if (options.writable && sqlite3_db_readonly(c->db_, "main") == 1) {
    return fail_text(kReadOnlyText, ErrorCode::ReadOnly);
  }
  // SQLite writes the resulting setting into this variable, and the open fails unless it confirms
  // that defensive mode is on.
  int defensive = 0;
  if (sqlite3_db_config(c->db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
      defensive != 1) {
    return fail_text(kRestrictFailedText);
  }
  sqlite3_busy_timeout(c->db_, static_cast<int>(kBusyTimeout.count()));
  // The callback receives the raw address of the Connection. It stays right when the unique_ptr is
  // moved, because the object itself does not move.
  sqlite3_set_authorizer(c->db_, &Connection::authorize, c.get());
  // Reading the schema makes a file that is not a database (or cannot be read) fail here, not
  // at the first statement a page sends.
  if (Status st = c->exec("PRAGMA foreign_keys = ON"); !st.ok()) return fail(st.error());
  if (Status st = c->exec("SELECT 1 FROM sqlite_master LIMIT 1"); !st.ok()) return fail(st.error());
  if (options.restrict_attach) {
    // The mutex makes setting and reading back one step for other users of the handle. It is null
    // when SQLite runs without per-connection mutexes. A new value of -1 only reads the limit.
    sqlite3_mutex* m = sqlite3_db_mutex(c->db_);
    if (m) sqlite3_mutex_enter(m);
    sqlite3_limit(c->db_, SQLITE_LIMIT_ATTACHED, 0);
    int now = sqlite3_limit(c->db_, SQLITE_LIMIT_ATTACHED, -1);
    if (m) sqlite3_mutex_leave(m);
    if (now != 0) return fail_text(kRestrictFailedText);
  } else if (options.attach_limit >= 0) {
    sqlite3_limit(c->db_, SQLITE_LIMIT_ATTACHED, options.attach_limit);
  }
  return c;
}

Connection::~Connection() {
  // The cache owns its statements, so they are finalized before the handle is closed; a handle
  // with open statements would linger after close_v2.
  for (auto& e : cache_) sqlite3_finalize(e.stmt);
  cache_.clear();
  // close_v2: the handle goes away even if something still holds a statement.
  if (db_) sqlite3_close_v2(db_);
}

namespace {

// Pragmas whose argument only says what to read; they change nothing.
constexpr const char* kReadingPragmas[] = {
    "foreign_key_check", "foreign_key_list", "index_info", "index_list",  "index_xinfo",
    "integrity_check",   "quick_check",      "table_info", "table_xinfo",
};

bool pragma_allowed(const char* name, const char* value) {
  if (!value) return true;  // a plain read
  if (strcasecmp(name, "journal_mode") == 0) return strcasecmp(value, "wal") == 0;
  for (const char* reading : kReadingPragmas) {
    if (strcasecmp(name, reading) == 0) return true;
  }
  return false;
}

}  // namespace

// SQLite calls this while it compiles a statement, and again if a schema change makes it recompile
// during a step. The guard therefore has to stay set until the statement has finished, not just
// during prepare. A denial makes the compile fail with SQLITE_AUTH, and the reason is left in
// refusal_ for prepare to report.
int Connection::authorize(void* self, int action, const char* a, const char* b, const char* schema,
                          const char*) {
  auto* c = static_cast<Connection*>(self);
  if (c->guard_ == Guard::Host) return SQLITE_OK;
  switch (action) {
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_INSERT:
      // "CREATE VIEW temp.x" names the schema instead of saying TEMP, and "CREATE TRIGGER
      // temp.x ON main.t" is authorised as a trigger of main; every TEMP object is inserted into
      // the temp schema's table, though, and that insert is refused here. (ALTER TABLE updates
      // that table too, which finds nothing to change.)
      if (!schema || strcasecmp(schema, "temp") != 0) return SQLITE_OK;
      c->refusal_ = "a page may not create TEMP tables, views, indexes or triggers";
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (a && pragma_allowed(a, b)) return SQLITE_OK;
      c->refusal_ = std::string("a page may only read PRAGMA ") + (a ? a : "");
      return SQLITE_DENY;
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_INDEX:
      c->refusal_ = "a page may not create TEMP tables, views, indexes or triggers";
      return SQLITE_DENY;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      // A page may control transactions; a batch may not, since its statements run inside the
      // transaction that run_batch owns. The flag lets prepare give this refusal its own text.
      if (c->guard_ != Guard::Batch) return SQLITE_OK;
      c->refused_transaction_control_ = true;
      return SQLITE_DENY;
    // ATTACH is not judged here; on a connection opened with restrict_attach the limit of 0 stops
    // it.
    default: return SQLITE_OK;
  }
}

// Returns a cached statement or compiles and caches a new one. The list is ordered by use, oldest
// at the front. The cache keeps ownership, so a holder must be done with the statement before
// enough other texts are prepared to push it out.
Result<CachedStatement> Connection::prepare(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    // The guard is part of the key because permission is decided at compile time: a statement
    // compiled for the host must not be reused for a page with the same text.
    if (it->guard == guard_ && it->sql == sql) {
      cache_.splice(cache_.end(), cache_, it);
      return CachedStatement(cache_.back().stmt);
    }
  }
  // SQLite takes the length as an int, so a larger size would not survive the cast below.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(database_error(SQLITE_TOOBIG, "string or blob too big"));
  }
  // Cleared before each compile, so a refusal noted earlier cannot explain an unrelated failure
  // now.
  refused_transaction_control_ = false;
  refusal_.clear();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) {
    if (refused_transaction_control_) {
      return fail_text("a batch statement cannot begin or end a transaction", ErrorCode::Refused);
    }
    if (sqlite3_extended_errcode(db_) == SQLITE_AUTH && !refusal_.empty()) {
      return fail(database_error(SQLITE_AUTH, "not authorized: " + refusal_));
    }
    return fail(database_error(db_));
  }
  // SQLite reports success with a null statement for text that is empty or holds only comments.
  if (!stmt) {
    return fail_text("the text holds no SQL statement", ErrorCode::Refused);
  }
  // SQLite compiles the first statement and points tail just past it. Anything but blank text
  // after it is refused, because it would otherwise be dropped silently: "SELECT 1; SELECT 2"
  // fails, "SELECT 1;" passes.
  std::size_t used = static_cast<std::size_t>(tail - sql.data());
  if (!blank_sql(sql.substr(used))) {
    sqlite3_finalize(stmt);
    return fail_text("the text holds more than one SQL statement", ErrorCode::Refused);
  }
  if (cache_.size() >= kStatementCacheSize) {
    sqlite3_finalize(cache_.front().stmt);
    cache_.pop_front();
  }
  cache_.push_back(Entry{guard_, std::string(sql), stmt});
  return CachedStatement(stmt);
}

Status Connection::exec(const char* sql) {
  Guard saved = guard_;
  guard_ = Guard::Host;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  guard_ = saved;
  if (rc != SQLITE_OK) return fail(database_error(db_));
  return {};
}

// For fixed statements that run often, such as BEGIN IMMEDIATE and COMMIT. It steps once and
// expects SQLITE_DONE, so a statement that returns a row would count as failed. The Host guard
// stays set through the step and also keeps these entries apart from page and batch ones in the
// cache.
Status Connection::exec_cached(const char* sql) {
  Guard saved = guard_;
  guard_ = Guard::Host;
  auto stmt = prepare(sql);
  Status out;
  if (!stmt.ok()) {
    out = fail(stmt.error());
  } else if (sqlite3_step(stmt.value().get()) != SQLITE_DONE) {
    out = fail(database_error(db_));
  }
  guard_ = saved;
  return out;
}

// Without autocommit a transaction is still open, for example one a page began and never ended. A
// busy statement was stepped but neither finished nor reset. Neither state may pass to the next
// borrower.
bool Connection::healthy() {
  if (!db_ || sqlite3_get_autocommit(db_) == 0) return false;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s)) {
    if (sqlite3_stmt_busy(s)) return false;
  }
  return true;
}

// Binds the array by position, starting at SQLite's index 1. Too many values fail with SQLite's
// range error; parameters beyond the array keep NULL.
Status bind_json(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
  if (!values.is_array()) {
    return fail_text("parameters must be an array", ErrorCode::InvalidArguments);
  }
  int index = 0;
  for (const Json& v : values) {
    ++index;
    int rc = SQLITE_OK;
    switch (v.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded: rc = sqlite3_bind_null(stmt, index); break;
      case Json::value_t::boolean:
        rc = sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
        rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned: {
        auto u = v.get<std::uint64_t>();
        // SQLite integers are signed 64-bit. 9223372036854775807 is still bound exactly; one more
        // goes in as a double and may lose its low digits.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          rc = sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
        } else {
          rc = sqlite3_bind_double(stmt, index, static_cast<double>(u));
        }
        break;
      }
      case Json::value_t::number_float:
        rc = sqlite3_bind_double(stmt, index, v.get<double>());
        break;
      case Json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the JSON value need not outlive the
        // binding.
        rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      case Json::value_t::array:
      case Json::value_t::object:
      case Json::value_t::binary: {
        std::string text;
        // Arrays and objects are stored as their JSON text. dump throws on strings that are not
        // valid UTF-8, which is turned into an argument error here.
        try {
          text = v.dump();
        } catch (const Json::exception& e) {
          return fail_text("parameter " + std::to_string(index) + " cannot be bound: " + e.what(),
                           ErrorCode::InvalidArguments);
        }
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) return fail(database_error(db));
  }
  return {};
}

// Steps to the end and, when rows is given, appends one object per row keyed by column name.
// Columns that share a name share a key, so the last one wins; a query needs aliases to keep both.
// On an error, rows may already hold the rows read so far.
Status run_statement(sqlite3* db, sqlite3_stmt* stmt, std::vector<Json>* rows) {
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return fail(database_error(db));
    if (!rows) continue;
    Json row = Json::object();
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      std::string key = name ? name : "";
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
          row[key] = static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
          break;
        case SQLITE_FLOAT: row[key] = sqlite3_column_double(stmt, i); break;
        case SQLITE_TEXT: {
          // The text is fetched before its size, because fetching may convert it to UTF-8 and the
          // byte count has to describe the converted form.
          auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
          row[key] =
              valid_utf8(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
          break;
        }
        case SQLITE_BLOB: {
          auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
          int len = sqlite3_column_bytes(stmt, i);
          Json bytes = Json::array();
          // A blob becomes an array of numbers: x'01FF' gives [1, 255]. For an empty blob SQLite
          // returns a null pointer with length 0, and the loop never reads it.
          for (int k = 0; k < len; ++k) bytes.push_back(static_cast<unsigned>(p[k]));
          row[key] = std::move(bytes);
          break;
        }
        default: row[key] = nullptr;
      }
    }
    rows->push_back(std::move(row));
  }
}

// sqlite3_changes64 keeps the count of the last write, so after a SELECT it would repeat an old
// number; an unchanged total rules that out. The total also includes trigger changes, which the
// answer leaves out: if 3 updated rows fire triggers that change 2 more, the total grows by 5 and
// the result is 3.
std::uint64_t changes_since(sqlite3* db, std::int64_t total_before) {
  if (sqlite3_total_changes64(db) == total_before) return 0;
  return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

// ---- pool ----------------------------------------------------------------------------------

PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    // A connection still held goes back to its own pool before the new pair is taken over.
    give_back();
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}

// Both pointers are null afterwards, so a second call does nothing. The pool pointer is dropped
// last because it may be the last reference to the pool.
void PooledConnection::give_back() {
  if (conn_ && pool_) pool_->give_back(std::move(conn_), false);
  conn_.reset();
  pool_.reset();
}

void PooledConnection::discard() {
  if (conn_ && pool_) pool_->give_back(std::move(conn_), true);
  conn_.reset();
  pool_.reset();
}

Pool::Pool(PoolOptions options) : options_(std::move(options)) {
  clock_ = options_.clock ? options_.clock : std::make_shared<SystemClock>();
}

Pool::~Pool() {
  std::lock_guard lock(mutex_);
  idle_.clear();
}

// Opens one connection right away, so a wrong path or a damaged file fails at creation and not at
// the first acquire. That connection starts out idle and counts as open.
Result<std::shared_ptr<Pool>> Pool::create(PoolOptions options) {
  std::shared_ptr<Pool> pool(new Pool(std::move(options)));
  auto first = pool->open_connection();
  if (!first.ok()) return fail(first.error());
  std::lock_guard lock(pool->mutex_);
  pool->idle_.push_back(std::move(first.value()));
  pool->open_count_ = 1;
  return pool;
}

// How many virtual-machine steps a statement runs between looks at whether its pool is closing.
constexpr int kStopCheckSteps = 1000;

// Called without the pool's mutex, because opening reads the file and can wait. The caller must
// have reserved a place in open_count_ beforehand and must give it up if this fails.
Result<std::unique_ptr<Connection>> Pool::open_connection() {
  auto c = Connection::open(options_.connect);
  if (!c.ok()) return fail(c.error());
  // An interrupt reaches only statements already running; this also stops one that starts on a
  // lent connection after the close. The pool outlives its connections (a lent one holds it).
  sqlite3_progress_handler(
      c.value()->handle(), kStopCheckSteps,
      [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }, &stopping_);
  auto now = clock_->mono_now();
  c.value()->created_at = now;
  c.value()->idle_since = now;
  return c;
}

bool Pool::expired(const Connection& c, std::chrono::steady_clock::time_point now) const {
  return now - c.created_at >= options_.max_lifetime;
}

// Needs the mutex held. The expired connections are moved to doomed so that the caller can close
// them after unlocking, but their places are free at once.
void Pool::reap_idle_locked(std::chrono::steady_clock::time_point now,
                            std::vector<std::unique_ptr<Connection>>& doomed) {
  for (auto it = idle_.begin(); it != idle_.end();) {
    if (expired(**it, now) || now - (*it)->idle_since >= options_.idle_timeout) {
      doomed.push_back(std::move(*it));
      it = idle_.erase(it);
      --open_count_;
    } else {
      ++it;
    }
  }
}

// Tries in turn a free connection, a new one if there is room, and otherwise a place in the
// waiting queue until the timeout. Each pass of the loop makes one such attempt, and the timeout
// counts from the first, so retries do not extend it.
Result<PooledConnection> Pool::acquire() {
  auto self = shared_from_this();
  auto started = clock_->mono_now();
  std::shared_ptr<Waiter> waiter;
  for (;;) {
    std::unique_ptr<Connection> got;
    bool open_new = false;
    // Declared outside the locked block, so that the connections in it are closed after the mutex
    // is released even when the block returns early.
    std::vector<std::unique_ptr<Connection>> doomed;
    {
      std::unique_lock lock(mutex_);
      if (waiter) {
        // Woken or timed out: take what was handed over, if anything.
        if (waiter->conn) {
          got = std::move(waiter->conn);
        } else if (waiter->may_open) {
          // give_back already counted this place in open_count_, so it is not counted again here.
          open_new = true;
        }
        waiter.reset();
      }
      if (closed_) {
        // What was handed over counts as open until it is given up here.
        if (got || open_new) {
          --open_count_;
          all_back_.notify_all();
        }
        got.reset();
        return fail_text(kPoolClosedText, ErrorCode::Closed);
      }
      if (!got && !open_new) {
        reap_idle_locked(clock_->mono_now(), doomed);
        // Arrival order: nobody takes a free connection while others are already waiting.
        if (waiters_.empty() && !idle_.empty()) {
          // The most recently used connection is taken, which leaves the others unused long enough
          // to reach the idle timeout.
          got = std::move(idle_.back());
          idle_.pop_back();
        } else if (waiters_.empty() && open_count_ < options_.max_connections) {
          // The place is reserved before unlocking. With a maximum of 4 and 3 open, the first of
          // two threads makes it 4 and the second has to wait, though no file has been opened yet.
          ++open_count_;
          open_new = true;
        }
      }
      if (!got && !open_new) {
        auto elapsed = clock_->mono_now() - started;
        if (elapsed >= options_.acquire_timeout)
          return fail_text(kPoolTimedOutText, ErrorCode::Busy);
        waiter = std::make_shared<Waiter>();
        waiters_.push_back(waiter);
      }
    }
    doomed.clear();
    if (waiter) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
          options_.acquire_timeout - (clock_->mono_now() - started));
      bool timed_out =
          clock_->wait_for(std::max(remaining, std::chrono::milliseconds(0)), &waiter->wake);
      if (timed_out) {
        std::unique_lock lock(mutex_);
        // A connection or a place may have been handed over just as the wait ran out. In that case
        // the loop goes round and takes it, since it would otherwise stay counted and never come
        // back.
        if (!waiter->conn && !waiter->may_open && !closed_) {
          // Leaving the queue matters: a later give_back would otherwise hand a connection to a
          // waiter that nobody reads.
          std::erase(waiters_, waiter);
          return fail_text(kPoolTimedOutText, ErrorCode::Busy);
        }
      }
      continue;  // take what the waiter was handed
    }
    if (open_new) {
      auto c = open_connection();
      if (!c.ok()) {
        // Gives up the reserved place and passes it to the next waiter, who may then try to open a
        // connection.
        give_back(nullptr, true);
        return fail(c.error());
      }
      got = std::move(c.value());
    }
    if (options_.test_before_acquire && !got->healthy()) {
      // The unusable connection is dropped and the search starts again; a waiter in the queue gets
      // the freed place first.
      give_back(std::move(got), true);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      if (closed_) {
        // Closed while this connection was being opened or tested.
        --open_count_;
        all_back_.notify_all();
        got.reset();
        return fail_text(kPoolClosedText, ErrorCode::Closed);
      }
      // Entered under the same lock as the closed check. close interrupts the connections it finds
      // in this list once, so one added after that would be missed.
      lent_.push_back(got.get());
    }
    return PooledConnection(self, std::move(got));
  }
}

// `conn` may be null: a slot that was reserved for opening a connection is given up.
void Pool::give_back(std::unique_ptr<Connection> conn, bool discard) {
  std::unique_ptr<Connection> doomed;
  std::vector<std::unique_ptr<Connection>> reaped;
  {
    std::lock_guard lock(mutex_);
    if (conn) std::erase(lent_, conn.get());
    auto now = clock_->mono_now();
    // A returned connection is kept only if it is sound, the pool is open and its lifetime is not
    // over.
    bool drop = discard || !conn || closed_ || expired(*conn, now);
    if (drop) {
      doomed = std::move(conn);
      --open_count_;
      // The freed place goes straight to the longest waiter. With 4 of 4 open the count drops to 3
      // and returns to 4 at once, so no newcomer can take the place in between.
      if (!closed_ && !waiters_.empty()) {
        auto w = waiters_.front();
        waiters_.pop_front();
        w->may_open = true;
        ++open_count_;
        w->wake.request_stop();
      }
    } else if (!waiters_.empty()) {
      auto w = waiters_.front();
      waiters_.pop_front();
      // Handed over directly, bypassing the idle list; open_count_ stays as it is because the
      // connection only changes hands.
      w->conn = std::move(conn);
      w->wake.request_stop();
    } else {
      conn->idle_since = now;
      idle_.push_back(std::move(conn));
      reap_idle_locked(now, reaped);
    }
    if (closed_) all_back_.notify_all();
  }
}

// Refuses new loans, stops running statements, then blocks until open_count_ is 0. A thread that
// still holds a connection of this pool must not call it, since the count would never get there.
// Calling it again is allowed and waits in the same way.
void Pool::close() {
  std::deque<std::unique_ptr<Connection>> doomed;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      closed_ = true;
      stopping_ = true;
      // Interrupts statements already running; the flag set above stops those that start later,
      // through the progress handler.
      for (Connection* c : lent_) sqlite3_interrupt(c->handle());
      // These waiters wake with nothing in hand and find closed_ set.
      for (auto& w : waiters_) w->wake.request_stop();
      waiters_.clear();
      doomed.swap(idle_);
      // Idle connections leave the count here, lent ones when they come back. With 3 open and 2 of
      // them idle, the count becomes 1 and the wait below ends when the last one is returned.
      open_count_ -= doomed.size();
    }
  }
  doomed.clear();
  std::unique_lock lock(mutex_);
  all_back_.wait(lock, [&] { return open_count_ == 0; });
}

bool Pool::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Counts idle and lent connections as well as places reserved for one that is still being opened.
std::size_t Pool::size() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

}  // namespace quillet::sql
