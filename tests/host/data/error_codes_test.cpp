// The kind a failure answers beside its text: what the page decides its words by. Each SQLite
// failure is made for real (a constraint, a trigger, a moved file, a disk that fails or is full)
// and read through the router as the main window gets it; the texts stay what they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/connection_pool.h"
#include "support/data_store_app.h"
#include "support/fault_vfs.h"

namespace {

using fakes::DataStoreApp;
using fakes::kUserA;
using quillet::ErrorCode;
using quillet::Json;

// Turns a kind into its published name, so a mismatch prints two readable words instead of enum
// values, and so a kind can also be checked against a literal such as "read_only".
std::string name(ErrorCode code) {
  return std::string(quillet::error_code_name(code));
}

// Builds one batch statement in the shape the batch command takes. A null expect leaves expectRows
// out altogether, so only statements that pass a count are held to one: the stale guard's second
// statement passes 1.
Json st(const std::string& sql, Json params = Json::array(), Json expect = nullptr) {
  Json o{{"sql", sql}, {"params", std::move(params)}};
  if (!expect.is_null()) o["expectRows"] = std::move(expect);
  return o;
}

// The rows at the end are what the failing cases collide with. Item 'x' occupies the unique name,
// and c1 refers to p1, so deleting p1 leaves exactly one violation. Without an item the delete
// trigger would never fire, since it runs once per deleted row. The order matters: p1 has to exist
// before c1 refers to it.
constexpr const char* kSchema[] = {
    "CREATE TABLE parent (id TEXT PRIMARY KEY NOT NULL)",
    "CREATE TABLE child (id TEXT PRIMARY KEY NOT NULL, parent_id TEXT REFERENCES parent (id))",
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT UNIQUE, v INTEGER NOT NULL DEFAULT 0 "
    "CHECK (v >= 0))",
    "CREATE TRIGGER items_frozen BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT, 'SNAPSHOT: "
    "items are frozen'); END",
    "INSERT INTO parent (id) VALUES ('p1')",
    "INSERT INTO child (id, parent_id) VALUES ('c1', 'p1')",
    "INSERT INTO items (name) VALUES ('x')",
};

struct Store {
  DataStoreApp s;
  Store() { s.open_with(kSchema); }
};

// Checks the mapping alone, with no database. Extended codes carry their primary code in the low
// byte: SQLITE_CONSTRAINT_UNIQUE is 2067, or 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT. Cutting a
// code down to that byte before the lookup would turn Unique, ForeignKey and Trigger into plain
// Constraint.
TEST(ErrorCodes, SqliteResultCodesHaveTheirKind) {
  struct Case {
    int sqlite;
    ErrorCode code;
  };
  // The busy, read-only and I/O rows go the other way: their extended codes share one kind.
  // SQLITE_INTERRUPT counts as Closed because closing a pool interrupts the statements still
  // running on its lent connections.
  const Case cases[] = {
      {SQLITE_CONSTRAINT_UNIQUE, ErrorCode::Unique},
      {SQLITE_CONSTRAINT_PRIMARYKEY, ErrorCode::Unique},
      {SQLITE_CONSTRAINT_FOREIGNKEY, ErrorCode::ForeignKey},
      {SQLITE_CONSTRAINT_TRIGGER, ErrorCode::Trigger},
      {SQLITE_CONSTRAINT_CHECK, ErrorCode::Constraint},
      {SQLITE_CONSTRAINT_NOTNULL, ErrorCode::Constraint},
      {SQLITE_CONSTRAINT, ErrorCode::Constraint},
      {SQLITE_FULL, ErrorCode::DiskFull},
      {SQLITE_READONLY, ErrorCode::ReadOnly},
      {SQLITE_READONLY_DBMOVED, ErrorCode::ReadOnly},
      {SQLITE_BUSY, ErrorCode::Busy},
      {SQLITE_BUSY_SNAPSHOT, ErrorCode::Busy},
      {SQLITE_LOCKED, ErrorCode::Busy},
      {SQLITE_CORRUPT, ErrorCode::Corrupt},
      {SQLITE_NOTADB, ErrorCode::Corrupt},
      {SQLITE_IOERR_WRITE, ErrorCode::Io},
      {SQLITE_IOERR_FSYNC, ErrorCode::Io},
      {SQLITE_CANTOPEN, ErrorCode::Io},
      {SQLITE_AUTH, ErrorCode::Refused},
      {SQLITE_INTERRUPT, ErrorCode::Closed},
      {SQLITE_ERROR, ErrorCode::Failed},
      {SQLITE_RANGE, ErrorCode::Failed},
      {SQLITE_TOOBIG, ErrorCode::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sqlite3_errstr(c.sqlite));
    EXPECT_EQ(name(quillet::sql::error_code_of(c.sqlite)), name(c.code));
  }
}

TEST(ErrorCodes, BatchFailuresCarryTheirKindBesideTheirText) {
  struct Case {
    const char* name;
    Json statements;
    Json foreign_keys;
    ErrorCode code;
    std::string text;  // unchanged: stored contracts and the developer console read it
  };
  // Codes in the texts are extended ones: 275 and 1299 are different constraints with the same
  // kind. Some rows never get a code from SQLite: the deferred check, the stale guard, the bad
  // mode and the two refusals of a statement's form, so their kind cannot come from the code
  // mapping. Statement indexes count from 0, and the deferred check names none because it judges
  // the batch as a whole. The last row shows that mode names are case-sensitive, and it fails even
  // with no statements.
  const Case cases[] = {
      {"a unique index", Json::array({st("INSERT INTO items (name) VALUES ('x')")}), nullptr,
       ErrorCode::Unique,
       "statement 0: error returned from database: (code: 2067) UNIQUE constraint failed: "
       "items.name"},
      {"a reference, per statement",
       Json::array({st("INSERT INTO child (id, parent_id) VALUES ('c2', 'nope')")}), nullptr,
       ErrorCode::ForeignKey,
       "statement 0: error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"a reference, by the deferred check",
       Json::array({st("DELETE FROM parent WHERE id = 'p1'")}), "defer-check",
       ErrorCode::ForeignKey, "FOREIGN_KEY: 1 foreign-key violation(s); nothing was written"},
      {"a trigger's refusal", Json::array({st("DELETE FROM items")}), nullptr, ErrorCode::Trigger,
       "statement 0: error returned from database: (code: 1811) SNAPSHOT: items are frozen"},
      {"a CHECK constraint", Json::array({st("UPDATE items SET v = -1")}), nullptr,
       ErrorCode::Constraint,
       "statement 0: error returned from database: (code: 275) CHECK constraint failed: v >= 0"},
      {"a NOT NULL constraint", Json::array({st("UPDATE items SET v = NULL")}), nullptr,
       ErrorCode::Constraint,
       "statement 0: error returned from database: (code: 1299) NOT NULL constraint failed: "
       "items.v"},
      {"a stale guard",
       Json::array({st("UPDATE items SET v = 1"),
                    st("UPDATE items SET v = 2 WHERE name = 'gone'", Json::array(), 1)}),
       nullptr, ErrorCode::Stale, "STALE: statement 1 affected 0 rows, expected 1"},
      {"the statement guard", Json::array({st("PRAGMA foreign_keys = OFF")}), nullptr,
       ErrorCode::Refused,
       "statement 0: error returned from database: (code: 23) not authorized: a page may only "
       "read PRAGMA foreign_keys"},
      {"two statements in one", Json::array({st("UPDATE items SET v = 1; DELETE FROM parent")}),
       nullptr, ErrorCode::Refused, "statement 0: the text holds more than one SQL statement"},
      {"transaction control", Json::array({st("COMMIT")}), nullptr, ErrorCode::Refused,
       "statement 0: a batch statement cannot begin or end a transaction"},
      {"a syntax error", Json::array({st("SELEC 1")}), nullptr, ErrorCode::Failed,
       "statement 0: error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"a bad mode", Json::array(), "DEFER-CHECK", ErrorCode::InvalidArguments,
       "unknown foreign_keys mode DEFER-CHECK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so that no case depends on an earlier batch having been rolled
    // back.
    Store t;
    auto answer = t.s.batch(c.statements, c.foreign_keys);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_EQ(name(answer.code), name(c.code));
  }
}

TEST(ErrorCodes, CommandsThatCannotRunSayWhy) {
  struct Case {
    const char* name;
    const char* window;
    const char* command;
    const char* args;
    ErrorCode code;
  };
  // Each row has one thing wrong, so the kind can have only one cause. The "zuki" row, for
  // example, sends a well-formed db_transaction, which leaves the window as the only reason to
  // refuse it.
  const Case cases[] = {
      {"an unregistered connection", "main", "db_transaction",
       R"({"db": "sqlite:other", "statements": []})", ErrorCode::NotFound},
      {"a select on it", "main", "sql:select", R"({"db": "sqlite:other", "query": "SELECT 1"})",
       ErrorCode::NotFound},
      {"statements that are no array", "main", "db_transaction",
       R"({"db": "sqlite:tavrin-active-user", "statements": {}})", ErrorCode::InvalidArguments},
      {"a missing key", "main", "backup_active_database", "{}", ErrorCode::InvalidArguments},
      {"a command no window has", "main", "drop_everything", "{}", ErrorCode::UnknownCommand},
      {"a command the window is not granted", "zuki", "db_transaction",
       R"({"db": "sqlite:tavrin-active-user", "statements": []})", ErrorCode::NotAllowed},
  };
  // One store serves all the cases, since none of them should get as far as running a statement.
  Store t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = t.s.app().invoke(c.window, c.command, c.args);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(name(answer.code), name(c.code)) << answer.error();
  }
}

// The two steps depend on their order: the first open has to come before sign_in, and the junk
// file has to be in place before the second. Both answers carry the bare code name as their text,
// without the SQLite message that creating a pool on such a file gives.
TEST(ErrorCodes, OpenFailuresAnswerTheirCodeAsTextAndKind) {
  DataStoreApp s;
  auto signed_out = s.invoke("open_user_database");
  ASSERT_FALSE(signed_out.ok);
  EXPECT_EQ(signed_out.error(), "not_signed_in");
  EXPECT_EQ(name(signed_out.code), "not_signed_in");

  // A data file that is no database.
  s.account().sign_in(kUserA);
  {
    // The file needs some content: SQLite takes an empty file for a new, empty database and would
    // open it.
    std::FILE* f = std::fopen((s.dir() / "focus.db").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a database, only text long enough to have a header of sorts", f);
    // Closing flushes the buffered text, so the open that follows finds it on disk.
    std::fclose(f);
  }
  auto garbage = s.invoke("open_user_database");
  ASSERT_FALSE(garbage.ok);
  EXPECT_EQ(garbage.error(), "database_open_failed");
  EXPECT_EQ(name(garbage.code), "database_open_failed");
}

TEST(ErrorCodes, AFullDiskIsToldApartFromAFailingOne) {
  struct Case {
    const char* name;
    // 0 leaves the choice of error to the fault layer; the case then expects 778, which is
    // SQLITE_IOERR_WRITE (3 * 256 + 10).
    int write_rc;
    ErrorCode code;
    const char* text;  // within the answer: the statement's or the commit's failure
  };
  const Case cases[] = {
      {"no space left", SQLITE_FULL, ErrorCode::DiskFull,
       "error returned from database: (code: 13) "},
      {"a write that fails", 0, ErrorCode::Io, "error returned from database: (code: 778) "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the store, so it is there when the database opens and outlives it: locals
    // are destroyed in reverse order.
    fakes::FaultVfs vfs;
    vfs.fail_writes_with(c.write_rc);
    Store t;
    // Armed only now, so that the schema and its rows are written without faults.
    vfs.fail_from(1, true);
    // Inserts 200 names of 400 hex digits, about 80,000 characters and as much again in the unique
    // index, so the batch has many pages to write. Random names keep the UNIQUE constraint from
    // failing first.
    auto answer = t.s.batch(Json::array(
        {st("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200) "
            "INSERT INTO items (name) SELECT hex(randomblob(200)) FROM k")}));
    bool tripped = vfs.tripped();
    // Disarmed before the first assertion, because a failed ASSERT returns at once and the store
    // would then be torn down with its writes still failing.
    vfs.fail_from(0, false);
    // Shows that the injected fault was really reached, so the failure below is not put down to it
    // by mistake.
    ASSERT_TRUE(tripped);
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.error().find(c.text), std::string::npos) << answer.error();
    EXPECT_EQ(name(answer.code), name(c.code)) << answer.error();
  }
}

// The rename leaves the open handle on the moved file, while the path it was opened by no longer
// exists. SQLite notices this before writing and answers SQLITE_READONLY_DBMOVED, which the
// mapping turns into ReadOnly.
TEST(ErrorCodes, AFileMovedAwayWhileOpenIsReadOnly) {
  Store t;
  std::filesystem::rename(t.s.dir() / "focus.db", t.s.dir() / "elsewhere.db");
  auto answer = t.s.batch(Json::array({st("INSERT INTO items (name) VALUES ('y')")}));
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(name(answer.code), "read_only") << answer.error();
}

}  // namespace
