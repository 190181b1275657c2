/*
 * Runs SQL against pools looked up by name, along two paths. A batch goes from
 * decode_db_transaction_args to db_transaction, which borrows one connection and lets run_batch
 * execute all statements inside a single transaction. A page statement goes from select or execute
 * onto the runtime, through run_page_statement, and back through the responder. Both paths set the
 * connection's guard for the duration of the work and restore it before the connection goes back.
 * The shared state is the registry's map, which is locked just long enough to copy or swap a pool
 * pointer.
 */
#include "data/batches.h"

#include <mutex>
#include <optional>
#include <utility>

namespace quillet {

// Decodes in the order db, statements, foreignKeys and stops at the first error, so a caller sees
// one problem at a time. Positions in error texts count from 0: a bad second statement is reported
// as "statements[1]".
Result<TxArgs> decode_db_transaction_args(const shell::Args& args) {
  TxArgs out;
  auto db = args.text("db");
  if (!db.ok()) return fail(db.error());
  out.db = db.value();

  auto statements = args.value("statements");
  if (!statements.ok()) return fail(statements.error());
  if (!statements.value().is_array()) {
    return args.invalid("statements",
                        "expected an array, got " + describe_json(statements.value()));
  }
  for (std::size_t i = 0; i < statements.value().size(); ++i) {
    const Json& s = statements.value()[i];
    std::string where = "statements[" + std::to_string(i) + "]";
    if (!s.is_object()) return args.invalid("statements", where + ": expected an object");
    TxStatement st;
    auto sql = s.find("sql");
    if (sql == s.end()) return args.invalid("statements", where + ": missing field `sql`");
    if (!sql->is_string()) {
      return args.invalid("statements",
                          where + ".sql: expected a string, got " + describe_json(*sql));
    }
    st.sql = sql->get<std::string>();
    // A missing params leaves the empty array from TxStatement, while an explicit null is refused
    // because it is not an array. expectRows below is more lenient and treats null as absent.
    if (auto p = s.find("params"); p != s.end()) {
      if (!p->is_array()) {
        return args.invalid("statements",
                            where + ".params: expected an array, got " + describe_json(*p));
      }
      st.params = *p;
    }
    if (auto e = s.find("expectRows"); e != s.end() && !e->is_null()) {
      // A JSON integer may be held as signed or unsigned, so a signed one is accepted when it is
      // not negative. 3 passes in either form; -1 and 3.0 are refused.
      if (!e->is_number_unsigned() && !(e->is_number_integer() && e->get<std::int64_t>() >= 0)) {
        return args.invalid(
            "statements",
            where + ".expectRows: expected an unsigned integer, got " + describe_json(*e));
      }
      st.expect_rows = e->get<std::uint64_t>();
    }
    out.statements.push_back(std::move(st));
  }
  auto fk = args.optional_value("foreignKeys");
  if (!fk.ok()) return fail(fk.error());
  if (fk.value()) {
    if (!fk.value()->is_string()) {
      return args.invalid("foreignKeys",
                          "expected a string or null, got " + describe_json(*fk.value()));
    }
    out.foreign_keys = fk.value()->get<std::string>();
  }
  return out;
}

namespace {

std::string not_loaded_text(const std::string& name) {
  return "database " + name + " is not loaded";
}

// BEGIN IMMEDIATE takes the write lock at once, so a busy file is waited for with the busy
// timeout instead of failing when a read later turns into a write. Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sql::Connection& conn) : conn_(conn) {}
  // Covers each early return of run_batch, including a COMMIT that failed and may have left the
  // transaction open. The result is ignored because SQLite may already have rolled back by itself,
  // which makes this ROLLBACK an error of no interest.
  ~Transaction() {
    if (begun_ && !committed_) (void)conn_.exec_cached("ROLLBACK");
  }
  Status begin() {
    Status st = conn_.exec_cached("BEGIN IMMEDIATE");
    begun_ = st.ok();
    return st;
  }
  Status commit() {
    Status st = conn_.exec_cached("COMMIT");
    committed_ = st.ok();
    return st;
  }

 private:
  sql::Connection& conn_;
  bool begun_ = false;
  bool committed_ = false;
};

// Sets the connection's guard for one use and puts the host's back afterwards.
class GuardScope {
 public:
  GuardScope(sql::Connection& conn, sql::Guard guard) : conn_(conn) { conn_.set_guard(guard); }
  ~GuardScope() { conn_.set_guard(sql::Guard::Host); }

 private:
  sql::Connection& conn_;
};

// Steps the query to its end and counts rows without reading them. It prepares directly on the
// handle, so the statement never enters the connection's cache.
Result<std::int64_t> count_rows(sql::Connection& conn, const char* query) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.handle(), query, -1, &stmt, nullptr) != SQLITE_OK) {
    return fail(sql::database_error(conn.handle()));
  }
  std::int64_t n = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) ++n;
  std::optional<Error> error;
  // The error is read before sqlite3_finalize, since later calls on the handle may replace its
  // error state.
  if (rc != SQLITE_DONE) error = sql::database_error(conn.handle());
  sqlite3_finalize(stmt);
  if (error) return fail(std::move(*error));
  return n;
}

// A failure to prepare or step counts as "off", so the caller discards the connection when in
// doubt.
bool foreign_keys_on(sql::Connection& conn) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.handle(), "PRAGMA foreign_keys", -1, &stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  bool on = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 1;
  sqlite3_finalize(stmt);
  return on;
}

// Returns one count per statement, or an error after which nothing of the batch stays. Statements
// run in order and the first failure ends the batch. The Transaction is declared before the guard
// scope, so on an early return the guard is back to Host before the rollback runs.
Result<std::vector<std::uint64_t>> run_batch(sql::Connection& conn, const TxArgs& args,
                                             bool defer) {
  Transaction tx(conn);
  if (Status st = tx.begin(); !st.ok()) return fail(st.error());
  std::vector<std::uint64_t> counts;
  counts.reserve(args.statements.size());
  sqlite3* db = conn.handle();
  {
    // Under the Batch guard a statement such as COMMIT or SAVEPOINT is refused when it is
    // prepared. Otherwise it could end the surrounding transaction halfway and leave the earlier
    // statements written.
    GuardScope guard(conn, sql::Guard::Batch);
    for (std::size_t i = 0; i < args.statements.size(); ++i) {
      const TxStatement& s = args.statements[i];
      std::string at = "statement " + std::to_string(i) + ": ";
      auto stmt = conn.prepare(s.sql);
      if (!stmt.ok()) return fail(prefixed(at, stmt.error()));
      if (Status st = sql::bind_json(db, stmt.value().get(), s.params); !st.ok()) {
        return fail(st.error());
      }
      // The running total is taken before the step so that changes_since can tell whether this
      // statement changed anything at all.
      std::int64_t before = sqlite3_total_changes64(db);
      if (Status st = sql::run_statement(db, stmt.value().get()); !st.ok()) {
        return fail(prefixed(at, st.error()));
      }
      std::uint64_t n = sql::changes_since(db, before);
      // Lets a caller detect that a row moved on under it. With expectRows 1, an UPDATE that
      // matches no row gives n = 0, the batch fails as Stale and the statements before it are
      // undone too.
      if (s.expect_rows && n != *s.expect_rows) {
        return fail_text("STALE: statement " + std::to_string(i) + " affected " +
                             std::to_string(n) + " rows, expected " +
                             std::to_string(*s.expect_rows),
                         ErrorCode::Stale);
      }
      counts.push_back(n);
    }
  }
  if (defer) {
    auto violations = count_rows(conn, "PRAGMA foreign_key_check");
    if (!violations.ok()) return fail(prefixed("foreign_key_check: ", violations.error()));
    if (violations.value() > 0) {
      return fail_text("FOREIGN_KEY: " + std::to_string(violations.value()) +
                           " foreign-key violation(s); nothing was written",
                       ErrorCode::ForeignKey);
    }
  }
  if (Status st = tx.commit(); !st.ok()) return fail(st.error());
  return counts;
}

}  // namespace

// The mode is validated before a connection is borrowed, so a bad argument never waits for the
// pool. "defer-check" switches enforcement off for the batch, which also means that foreign-key
// actions such as ON DELETE CASCADE do not run during it.
Result<std::vector<std::uint64_t>> db_transaction(PoolRegistry& registry, const TxArgs& args) {
  auto pool = registry.find(args.db);
  if (!pool) return fail_text(not_loaded_text(args.db), ErrorCode::NotFound);
  bool defer = false;
  if (args.foreign_keys) {
    if (*args.foreign_keys != "defer-check") {
      return fail_text("unknown foreign_keys mode " + *args.foreign_keys,
                       ErrorCode::InvalidArguments);
    }
    defer = true;
  }
  auto acquired = pool->acquire();
  if (!acquired.ok()) return fail(acquired.error());
  sql::PooledConnection conn = std::move(acquired.value());
  // Outside the transaction: the setting is ignored inside one.
  if (defer) {
    if (Status st = conn->exec("PRAGMA foreign_keys = OFF"); !st.ok()) return fail(st.error());
  }
  auto result = run_batch(*conn, args, defer);
  if (defer) {
    // A connection that cannot be put back to enforcing foreign keys never returns to the pool.
    Status on = conn->exec("PRAGMA foreign_keys = ON");
    if (!on.ok() || !foreign_keys_on(*conn)) conn.discard();
  }
  return result;
}

Result<std::vector<std::uint64_t>> db_transaction(shell::App& app, const TxArgs& args) {
  PoolRegistry* registry = sql_registry(app);
  if (!registry) return fail_text(not_loaded_text(args.db), ErrorCode::NotFound);
  return db_transaction(*registry, args);
}

// ---- registry and SQL service --------------------------------------------------------------

void PoolRegistry::publish(const std::string& name, std::shared_ptr<sql::Pool> pool) {
  std::shared_ptr<sql::Pool> old;
  {
    std::unique_lock lock(mutex_);
    // For a new name the map first creates an empty entry, so the exchange yields null and there
    // is nothing to close.
    old = std::exchange(pools_[name], std::move(pool));
  }
  if (old) old->close();
}

void PoolRegistry::withdraw(const std::string& name) {
  std::shared_ptr<sql::Pool> old;
  {
    std::unique_lock lock(mutex_);
    auto it = pools_.find(name);
    if (it == pools_.end()) return;
    old = std::move(it->second);
    pools_.erase(it);
  }
  if (old) old->close();
}

// The shared pointer keeps the pool object alive after the lock is gone. The pool may still be
// closed by publish or withdraw in the meantime; acquire then answers with the closed error.
std::shared_ptr<sql::Pool> PoolRegistry::find(const std::string& name) const {
  std::shared_lock lock(mutex_);
  auto it = pools_.find(name);
  return it == pools_.end() ? nullptr : it->second;
}

// The result does not own the registry: it stays valid only as long as something else holds the
// service.
PoolRegistry* sql_registry(shell::App& app) {
  auto svc = app.service<shell::SqlService>();
  auto* pools = dynamic_cast<SqlPools*>(svc.get());
  return pools ? &pools->registry() : nullptr;
}

namespace {

// One statement for a page: prepared under the page guard, bound, run to its end.
struct PageRun {
  std::vector<Json> rows;
  std::uint64_t changes = 0;
  std::int64_t last_insert_id = 0;
};

// Locals are declared in the order connection, guard, statement and so are destroyed in reverse.
// The statement goes first, then the guard returns to Host, and last the connection is given back,
// so the next borrower does not inherit the Page guard.
Result<PageRun> run_page_statement(PoolRegistry& registry, const std::string& db_name,
                                   const std::string& query, const Json& values, bool want_rows) {
  auto pool = registry.find(db_name);
  if (!pool) return fail_text(not_loaded_text(db_name), ErrorCode::NotFound);
  auto acquired = pool->acquire();
  if (!acquired.ok()) return fail(acquired.error());
  sql::PooledConnection conn = std::move(acquired.value());
  GuardScope guard(*conn, sql::Guard::Page);
  auto stmt = conn->prepare(query);
  if (!stmt.ok()) return fail(stmt.error());
  sqlite3* db = conn->handle();
  if (Status st = sql::bind_json(db, stmt.value().get(), values); !st.ok()) return fail(st.error());
  PageRun out;
  std::int64_t before = sqlite3_total_changes64(db);
  // Without want_rows the rows are stepped over and dropped, but the statement still runs to its
  // end.
  if (Status st = sql::run_statement(db, stmt.value().get(), want_rows ? &out.rows : nullptr);
      !st.ok()) {
    return fail(st.error());
  }
  out.changes = sql::changes_since(db, before);
  // SQLite keeps this value per connection, so it is meaningful only when the statement was an
  // insert; otherwise it is whatever an earlier insert on the same pooled connection left, or 0.
  out.last_insert_id = sqlite3_last_insert_rowid(db);
  return out;
}

}  // namespace

// Blocks while it waits for a connection and runs the statement; select calls it from a runtime
// job. A query without rows answers an empty array, not null.
Result<Json> SqlPools::run_select(const std::string& db, const std::string& query,
                                  const Json& values) {
  auto r = run_page_statement(registry_, db, query, values, true);
  if (!r.ok()) return fail(r.error());
  Json rows = Json::array();
  for (auto& row : r.value().rows) rows.push_back(std::move(row));
  return rows;
}

Result<Json> SqlPools::run_execute(const std::string& db, const std::string& query,
                                   const Json& values) {
  auto r = run_page_statement(registry_, db, query, values, false);
  if (!r.ok()) return fail(r.error());
  Json out = Json::object();
  out["rowsAffected"] = r.value().changes;
  out["lastInsertId"] = r.value().last_insert_id;
  return out;
}

namespace {

void answer(shell::Responder& responder, Result<Json> result) {
  if (result.ok()) {
    responder.resolve(std::move(result.value()));
  } else {
    responder.reject(result.error());
  }
}

}  // namespace

void SqlPools::select(shell::App& app, const std::string& db, std::string query, Json values,
                      shell::Responder responder) {
  // The lambda's captures are const inside its body, while answer needs a mutable Responder; the
  // shared pointer gives access to one.
  auto r = std::make_shared<shell::Responder>(std::move(responder));
  // The job holds the service through self, so the registry outlives the job even if the app drops
  // the service meanwhile. This needs the service to be owned by a shared_ptr, as make_sql_service
  // arranges.
  app.runtime().spawn([self = shared_from_this(), db, query = std::move(query),
                       values = std::move(values),
                       r] { answer(*r, self->run_select(db, query, values)); });
}

void SqlPools::execute(shell::App& app, const std::string& db, std::string query, Json values,
                       shell::Responder responder) {
  auto r = std::make_shared<shell::Responder>(std::move(responder));
  // Same ownership as in select: the job carries its own copies of the name, query and values,
  // because the caller's arguments may be gone when it starts.
  app.runtime().spawn([self = shared_from_this(), db, query = std::move(query),
                       values = std::move(values),
                       r] { answer(*r, self->run_execute(db, query, values)); });
}

std::shared_ptr<shell::SqlService> make_sql_service() {
  return std::make_shared<SqlPools>();
}

}  // namespace quillet
