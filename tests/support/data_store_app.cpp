/*
 * Builds an application around the real SQL service and an account that a test scripts, then sends
 * it commands through the router. The constructor does all the wiring, so a test signs a user in
 * and opens the database with open_with, then goes on with select, execute or batch, which pack
 * their arguments as JSON for invoke. RawDb works beside that path on an SQLite connection of its
 * own.
 */
#include "support/data_store_app.h"

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/links.h"
#include "app/shared_state.h"
#include "companion/window_control.h"
#include "desktop/tray.h"
#include "update/update_loop.h"

namespace fakes {

void FakeAccount::sign_in(std::string id) {
  std::lock_guard lock(mutex_);
  // A change still pending from change_at is cancelled by the zeroed countdown, so it cannot
  // replace this user later.
  user_ = std::move(id);
  countdown_ = 0;
}

void FakeAccount::sign_out() {
  std::lock_guard lock(mutex_);
  user_.reset();
  countdown_ = 0;
}

void FakeAccount::change_at(int nth, std::optional<std::string> then) {
  std::lock_guard lock(mutex_);
  countdown_ = nth;
  then_ = std::move(then);
}

std::optional<std::string> FakeAccount::user() {
  std::lock_guard lock(mutex_);
  ++asked_;
  // After change_at(2, B) the first question lowers the countdown to 1 and still sees the old
  // user; the second reaches 0 and switches to B for good. A countdown of 0 means no change is
  // pending.
  if (countdown_ > 0 && --countdown_ == 0) user_ = then_;
  return user_;
}

DataStoreApp::DataStoreApp() {
  shell::Builder builder;
  builder.service(quillet::make_sql_service());
  // Asks the shared account on every call, so a user changed by the test shows up at the next
  // question.
  active_->current_user = [account =
                               account_](shell::App&) -> std::optional<quillet::SignedInUser> {
    auto id = account->user();
    if (!id) return std::nullopt;
    return quillet::SignedInUser{*id};
  };
  active_->data_dir = [dir = dir_.path()](shell::App&) -> quillet::Result<std::filesystem::path> {
    return dir;
  };
  quillet::SharedState shared;
  shared.database = active_;
  builder.register_state(
      [shared](shell::StateRegistry& r) { quillet::register_shared_state(r, shared); });
  builder.invoke_handler(quillet::dispatch_command);
  FakeBackend backend;
  auto built = builder.build(backend, load_real_config(), nullptr, {});
  // A constructor has no result to return, and without an app the accessors would dereference
  // null, so the run ends here.
  if (!built.ok()) {
    ADD_FAILURE() << built.error().text;
    std::abort();
  }
  owned_ = std::move(built.value());
  // FakeBackend builds only FakeApp objects, which makes the downcast valid. app_ does not own;
  // owned_ keeps the app alive.
  app_ = static_cast<FakeApp*>(owned_.get());
  quillet::connect_subsystems(*app_, std::make_shared<quillet::UserDataOwner>());
}

void DataStoreApp::open_with(std::span<const char* const> schema, const std::string& user) {
  // Until this runs, current_user answers nullopt, so signing in has to precede the open command.
  account().sign_in(user);
  auto open = invoke("open_user_database");
  EXPECT_TRUE(open.ok) << open.error();
  for (const char* sql : schema) EXPECT_TRUE(execute(sql).ok) << sql;
}

Answer DataStoreApp::select(const std::string& sql, const quillet::Json& values) {
  quillet::Json args{{"db", quillet::kActiveDbAlias}, {"query", sql}, {"values", values}};
  return invoke("sql:select", args.dump());
}

Answer DataStoreApp::execute(const std::string& sql, const quillet::Json& values) {
  quillet::Json args{{"db", quillet::kActiveDbAlias}, {"query", sql}, {"values", values}};
  return invoke("sql:execute", args.dump());
}

Answer DataStoreApp::batch(const quillet::Json& statements, const quillet::Json& foreign_keys) {
  quillet::Json args{{"db", quillet::kActiveDbAlias}, {"statements", statements}};
  // The default argument becomes a JSON null, and then the key is left out altogether.
  if (!foreign_keys.is_null()) args["foreignKeys"] = foreign_keys;
  return invoke("db_transaction", args.dump());
}

RawDb::RawDb(const std::filesystem::path& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  // Without `create`, a missing file is a failure and no empty database appears in its place.
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
  }
  // Waits up to five seconds for a lock that another connection holds.
  sqlite3_busy_timeout(db, 5000);
}

RawDb::~RawDb() {
  sqlite3_close_v2(db);
}

void RawDb::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (err ? err : "?");
  }
  sqlite3_free(err);
}

std::vector<std::string> RawDb::column(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // SQLite may reuse this text at the next step, so it is copied into a string at once.
    auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    out.push_back(t ? t : "NULL");
  }
  if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return out;
}

// A statement that fails to prepare also gives "<no row>".
std::string RawDb::one(const std::string& sql) {
  auto rows = column(sql);
  return rows.empty() ? "<no row>" : rows.front();
}

std::string integrity(const std::filesystem::path& path) {
  RawDb raw(path);
  auto rows = raw.column("PRAGMA integrity_check");
  std::string out;
  // SQLite reports a sound database as the single row "ok"; several problems are joined as "a; b".
  for (const auto& r : rows) out += (out.empty() ? "" : "; ") + r;
  return out;
}

}  // namespace fakes
