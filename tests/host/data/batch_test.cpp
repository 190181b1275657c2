// Atomic statement batches (db_transaction) and the page's select/execute on the same pools.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "support/data_store_app.h"

namespace {

using fakes::DataStoreApp;
using fakes::RawDb;
using quillet::Json;

// Runs statement batches and single queries against a small real database and compares the answer
// and the stored rows exactly. Store opens a database from kSchema, st builds one statement as
// JSON, and kState folds the touched tables into one line, so a refused batch can be checked by
// one comparison with kUntouched. Requests go through the app's commands or straight to
// db_transaction, while stored rows are read through a RawDb on the same file. Later tests let
// threads compete for the same row and close the pool.
constexpr const char* kSchema[] = {
    "CREATE TABLE parent (id TEXT PRIMARY KEY NOT NULL)",
    "CREATE TABLE child (id TEXT PRIMARY KEY NOT NULL, parent_id TEXT REFERENCES parent (id) ON "
    "DELETE CASCADE)",
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT UNIQUE, v INTEGER)",
    "CREATE TABLE vals (i INTEGER PRIMARY KEY, v)",
    "CREATE TABLE local_account (id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1), user_id TEXT NOT "
    "NULL, claimed_at TEXT NOT NULL)",
    "CREATE TRIGGER local_account_no_update BEFORE UPDATE ON local_account BEGIN SELECT "
    "RAISE(ABORT, 'local_account is permanent'); END",
    "INSERT INTO parent (id) VALUES ('p1')",
    "INSERT INTO child (id, parent_id) VALUES ('c1', 'p1')",
    "INSERT INTO items (name, v) VALUES ('x', 0)",
    "INSERT INTO local_account VALUES (1, 'someone', 'then')",
};

// The rows a case may have touched, in one line.
constexpr const char* kState =
    "SELECT (SELECT ifnull(group_concat(id), '') FROM (SELECT id FROM parent ORDER BY id)) || '|' "
    "|| "
    "(SELECT ifnull(group_concat(id || '>' || ifnull(parent_id, '-')), '') FROM (SELECT * FROM "
    "child "
    "ORDER BY id)) || '|' || (SELECT group_concat(name || '=' || ifnull(v, '-')) FROM (SELECT * "
    "FROM items ORDER BY id)) || '|' || (SELECT user_id FROM local_account)";
// The state right after kSchema: parents, then child>parent pairs, item=value pairs and the owner,
// divided by bars. A change to the rows kSchema inserts has to be made here too.
constexpr const char* kUntouched = "p1|c1>p1|x=0|someone";

// Building one opens a database filled from kSchema. state() opens focus.db by itself instead of
// asking the pool, so it sees what was committed to the file and not an open transaction's view.
struct Store {
  DataStoreApp s;
  Store() { s.open_with(kSchema); }
  std::string state() { return RawDb(s.dir() / "focus.db").one(kState); }
};

// Null leaves expectRows out, so the count is not checked. 0 is not null and is a real
// expectation: the statement must then touch no row.
Json st(const std::string& sql, Json params = Json::array(), Json expect = nullptr) {
  Json o{{"sql", sql}, {"params", std::move(params)}};
  if (!expect.is_null()) o["expectRows"] = std::move(expect);
  return o;
}

TEST(DbTransaction, OutcomesOfBatches) {
  struct Case {
    const char* name;
    Json statements;
    // Null is the normal mode, where foreign keys are checked statement by statement. defer-check
    // looks at the references at the end, so a referenced table may be dropped and rebuilt on the
    // way.
    Json foreign_keys;
    std::string answer;  // the JSON of the counts, or the error text
    std::string state;
  };
  // Counts are per statement: three inserted rows and then an update of those and x give [3,4].
  // Statement numbers in the errors start at 0. In the rebuild c1 still refers to p1 once
  // parent_v2 has taken the name parent, so the check passes. CREATE and SELECT must report 0,
  // although SQLite's change counter keeps the 2 of the insert before them.
  const Case cases[] = {
      {"empty", Json::array(), nullptr, "[]", kUntouched},
      {"multi-row",
       Json::array({st("INSERT INTO items (name) VALUES ('a'), ('b'), ('c')"),
                    st("UPDATE items SET v = 7")}),
       nullptr, "[3,4]", "p1|c1>p1|x=7,a=7,b=7,c=7|someone"},
      {"row expectations that hold",
       Json::array({st("UPDATE items SET v = 1 WHERE name = 'x'", Json::array(), 1),
                    st("UPDATE items SET v = 2 WHERE 0", Json::array(), 0),
                    st("UPDATE items SET v = 3 WHERE name = 'x'")}),
       nullptr, "[1,0,1]", "p1|c1>p1|x=3|someone"},
      {"stale second statement undoes the first",
       Json::array({st("UPDATE items SET v = 5 WHERE name = 'x'"),
                    st("UPDATE items SET v = 6 WHERE name = 'gone'", Json::array(), 1)}),
       nullptr, "STALE: statement 1 affected 0 rows, expected 1", kUntouched},
      {"more rows than expected is stale too",
       Json::array({st("INSERT INTO items (name) VALUES ('a'), ('b')", Json::array(), 1)}), nullptr,
       "STALE: statement 0 affected 2 rows, expected 1", kUntouched},
      {"syntax error at index 2",
       Json::array({st("INSERT INTO items (name) VALUES ('a')"), st("UPDATE items SET v = 1"),
                    st("SELEC 1")}),
       nullptr, "statement 2: error returned from database: (code: 1) near \"SELEC\": syntax error",
       kUntouched},
      {"unique index",
       Json::array({st("INSERT INTO items (name) VALUES ('a')"),
                    st("INSERT INTO items (name) VALUES ('x')")}),
       nullptr,
       "statement 1: error returned from database: (code: 2067) UNIQUE constraint failed: "
       "items.name",
       kUntouched},
      {"foreign key, normal mode: checked per statement",
       Json::array({st("INSERT INTO child (id, parent_id) VALUES ('c2', 'nope')")}), nullptr,
       "statement 0: error returned from database: (code: 787) FOREIGN KEY constraint failed",
       kUntouched},
      {"normal mode runs the ON DELETE action",
       Json::array({st("DELETE FROM parent WHERE id = 'p1'", Json::array(), 1)}), nullptr, "[1]",
       "||x=0|someone"},
      {"defer-check refuses a dangling reference",
       Json::array({st("DELETE FROM parent WHERE id = 'p1'", Json::array(), 1)}), "defer-check",
       "FOREIGN_KEY: 1 foreign-key violation(s); nothing was written", kUntouched},
      {"defer-check rebuilds a referenced table",
       Json::array({st("CREATE TABLE parent_v2 (id TEXT PRIMARY KEY NOT NULL, label TEXT)"),
                    st("INSERT INTO parent_v2 (id) SELECT id FROM parent"), st("DROP TABLE parent"),
                    st("ALTER TABLE parent_v2 RENAME TO parent")}),
       "defer-check", "[0,1,0,0]", kUntouched},
      {"the owner row is permanent", Json::array({st("UPDATE local_account SET user_id = 'me'")}),
       nullptr,
       "statement 0: error returned from database: (code: 1811) local_account is permanent",
       kUntouched},
      {"a bad mode takes nothing", Json::array({st("DELETE FROM items")}), "DEFER-CHECK",
       "unknown foreign_keys mode DEFER-CHECK", kUntouched},
      {"more values than placeholders",
       Json::array(
           {st("INSERT INTO items (name) VALUES ('a')"), st("UPDATE items SET v = ?", {1, 2})}),
       nullptr, "error returned from database: (code: 25) column index out of range", kUntouched},
      {"a DDL statement after an insert changed no rows",
       Json::array({st("INSERT INTO items (name) VALUES ('a'), ('b')"),
                    st("CREATE TABLE extra (x)", Json::array(), 0),
                    st("SELECT * FROM items", Json::array(), 0)}),
       nullptr, "[2,0,0]", "p1|c1>p1|x=0,a=-,b=-|someone"},
      {"a blank tail and comments are fine",
       Json::array({st("INSERT INTO items (name) VALUES ('a');  -- one row\n /* done */ ;")}),
       nullptr, "[1]", "p1|c1>p1|x=0,a=-|someone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store t;
    auto answer = t.s.batch(c.statements, c.foreign_keys);
    EXPECT_EQ(answer.ok ? answer.value.dump() : answer.error(), c.answer);
    EXPECT_EQ(t.state(), c.state);
    // Whatever happened, the pool's connections enforce foreign keys afterwards.
    auto orphan =
        t.s.batch(Json::array({st("INSERT INTO child (id, parent_id) VALUES ('orphan', 'nope')")}));
    // A reference to a missing parent must be refused. Had a defer-check batch handed back its
    // connection with enforcement off, this insert could succeed.
    EXPECT_FALSE(orphan.ok);
  }
}

// A batch statement that ended the transaction would make the earlier insert permanent and take
// the later ones out of the rollback. So both a second statement behind a semicolon and
// transaction commands are refused, whatever their case or a leading comment.
TEST(DbTransaction, AStatementIsExactlyOneStatementInsideTheBatchsTransaction) {
  const char* refused_tail = "statement 1: the text holds more than one SQL statement";
  const char* refused_tx = "statement 1: a batch statement cannot begin or end a transaction";
  struct Case {
    const char* sql;
    const char* error;
  };
  const Case cases[] = {
      {"UPDATE items SET v = 1; UPDATE items SET v = 2", refused_tail},
      {"UPDATE items SET v = 1; COMMIT", refused_tail},
      {"UPDATE items SET v = 1; DELETE FROM parent", refused_tail},
      {"COMMIT", refused_tx},
      {"END", refused_tx},
      {"ROLLBACK", refused_tx},
      {"BEGIN", refused_tx},
      {"begin immediate", refused_tx},
      {"SAVEPOINT s", refused_tx},
      {"RELEASE s", refused_tx},
      {"ROLLBACK TO s", refused_tx},
      {"/* sneaky */ commit", refused_tx},
      {"PRAGMA foreign_keys = OFF",
       "statement 1: error returned from database: (code: 23) not authorized: a page may only "
       "read PRAGMA foreign_keys"},
      {"", "statement 1: the text holds no SQL statement"},
      {" -- only a comment", "statement 1: the text holds no SQL statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Store t;
    // The statement under test stands in the middle, hence number 1 in the errors. Neither 'first'
    // before it nor 'last' after it may remain in the file.
    auto answer = t.s.batch(Json::array({st("INSERT INTO items (name) VALUES ('first')"), st(c.sql),
                                         st("INSERT INTO items (name) VALUES ('last')")}));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(t.state(), kUntouched);
  }
}

// vals.v has no declared type, so SQLite stores each value with the type it was bound with and
// typeof shows the binding's choice. A typed column could convert it and hide a mistake.
TEST(DbTransaction, BindsParametersByJsonType) {
  struct Case {
    const char* param;  // JSON text
    const char* stored;
  };
  // Whole numbers stay integers while they fit in signed 64 bits; 9223372036854775808 is one too
  // many and becomes a real. 1e3 is real because of how it is written, although its value is
  // whole. Arrays and objects are stored as compact JSON text, with keys in their given order: b
  // stays before a.
  const Case cases[] = {
      {"null", "null NULL"},
      {"true", "integer 1"},
      {"false", "integer 0"},
      {"-1", "integer -1"},
      {"0", "integer 0"},
      {"9223372036854775807", "integer 9223372036854775807"},
      {"-9223372036854775808", "integer -9223372036854775808"},
      {"9223372036854775808", "real 9.2233720368547758e+18"},
      {"18446744073709551615", "real 1.8446744073709552e+19"},
      {"1.5", "real 1.5"},
      {"1e3", "real 1000.0"},
      {"-0.25", "real -0.25"},
      {"\"text\"", "text 'text'"},
      {"\"\"", "text ''"},
      {"\"caf\\u00e9 \\u2014\"", "text 'café —'"},
      {R"({"b":1,"a":[1,2]})", R"(text '{"b":1,"a":[1,2]}')"},
      {R"({"a":[1,2]})", R"(text '{"a":[1,2]}')"},
      {R"([1, "x", null, {"k": true}])", R"(text '[1,"x",null,{"k":true}]')"},
      {"[]", "text '[]'"},
  };
  Store t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    auto args = std::string(R"({"db":"sqlite:tavrin-active-user","statements":[)") +
                R"x({"sql":"INSERT INTO vals (v) VALUES (?)","params":[)x" + c.param + "]}]}";
    auto answer = t.s.invoke("db_transaction", args);
    ASSERT_TRUE(answer.ok) << answer.error();
    RawDb raw(t.s.dir() / "focus.db");
    // All rows go into one store, so the newest, with the highest i, belongs to this case.
    EXPECT_EQ(raw.one("SELECT typeof(v) || ' ' || quote(v) FROM vals ORDER BY i DESC LIMIT 1"),
              c.stored);
  }
}

// Where a row carries SQL it is DELETE FROM items, so running it would show in the state. The
// errors name the argument and the path inside it, such as statements[0].expectRows.
TEST(DbTransaction, ArgumentErrorsRunNothing) {
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({"statements":[]})",
       "invalid args `db` for command `db_transaction`: the key is missing"},
      {R"({"db":"sqlite:tavrin-active-user"})",
       "invalid args `statements` for command `db_transaction`: the key is missing"},
      {R"({"db":"sqlite:tavrin-active-user","statements":[{"params":[]}]})",
       "invalid args `statements` for command `db_transaction`: statements[0]: missing field "
       "`sql`"},
      {R"({"db":"sqlite:tavrin-active-user","statements":[{"sql":"DELETE FROM items","expectRows":-1}]})",
       "invalid args `statements` for command `db_transaction`: statements[0].expectRows: expected "
       "an "
       "unsigned integer, got the number -1"},
      {R"({"db":"sqlite:tavrin-active-user","statements":[{"sql":"DELETE FROM items","params":{}}]})",
       "invalid args `statements` for command `db_transaction`: statements[0].params: expected an "
       "array, got an object"},
      {R"({"db":"sqlite:tavrin-active-user","statements":[],"foreignKeys":true})",
       "invalid args `foreignKeys` for command `db_transaction`: expected a string or null, got "
       "the boolean true"},
      {R"({"db":"sqlite:other","statements":[{"sql":"DELETE FROM items"}]})",
       "database sqlite:other is not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Store t;
    auto answer = t.s.invoke("db_transaction", c.args);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(t.state(), kUntouched);
  }
}

// Both threads try to move x from 0 to their own number, guarded by v = 0 and an expected count of
// 1. Whichever comes second finds v changed, touches 0 rows and must lose its whole batch. Twenty
// rounds give the threads different chances to overlap.
TEST(DbTransaction, OfTwoConcurrentGuardedBatchesOneWinsAndOneIsStale) {
  Store t;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Sets the guard back to 0 and clears the winner's row of the last round; otherwise both
    // batches would be stale.
    ASSERT_TRUE(t.s.execute("UPDATE items SET v = 0 WHERE name = 'x'").ok);
    ASSERT_TRUE(t.s.execute("DELETE FROM vals").ok);
    std::latch start(2);
    // Filled with failures to begin with. Each thread writes only its own slot and the joins come
    // before the reads, so no lock is needed.
    quillet::Result<std::vector<std::uint64_t>> results[2] = {quillet::fail_text(""),
                                                              quillet::fail_text("")};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        quillet::TxArgs args;
        args.db = quillet::kActiveDbAlias;
        args.statements.push_back(
            {"UPDATE items SET v = ? WHERE name = 'x' AND v = 0", Json::array({i + 1}), 1});
        args.statements.push_back({"INSERT INTO vals (v) VALUES (?)", Json::array({i + 1}), 1});
        start.arrive_and_wait();
        results[i] = quillet::db_transaction(t.s.app(), args);
      });
    }
    for (auto& th : threads) th.join();
    // If both failed, won is 1 and the next assertion fails; if both succeeded, won is 0 and the
    // one after it does. So exactly one winner is proved.
    int won = results[0].ok() ? 0 : 1;
    ASSERT_TRUE(results[won].ok()) << results[won].error().text;
    ASSERT_FALSE(results[1 - won].ok());
    EXPECT_EQ(results[1 - won].error().text, "STALE: statement 0 affected 0 rows, expected 1");
    RawDb raw(t.s.dir() / "focus.db");
    EXPECT_EQ(raw.one("SELECT v FROM items WHERE name = 'x'"), std::to_string(won + 1));
    EXPECT_EQ(raw.column("SELECT v FROM vals"), std::vector<std::string>{std::to_string(won + 1)});
  }
}

// BEGIN IMMEDIATE: writers queue on the busy timeout instead of failing when a read turns into a
// write after another writer committed.
TEST(DbTransaction, ConcurrentWritersAllCommit) {
  Store t;
  // The mode is stored in the database file, so it holds for every connection of the pool,
  // whichever one ran this.
  ASSERT_TRUE(t.s.execute("PRAGMA journal_mode = WAL").ok);
  constexpr int kThreads = 4;
  constexpr int kBatches = 30;
  std::latch start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int b = 0; b < kBatches; ++b) {
        quillet::TxArgs args;
        args.db = quillet::kActiveDbAlias;
        args.statements.push_back(
            {"INSERT INTO vals (v) SELECT count(*) FROM vals", Json::array(), 1});
        args.statements.push_back(
            {"UPDATE items SET v = v + 1 WHERE name = 'x'", Json::array(), 1});
        auto r = quillet::db_transaction(t.s.app(), args);
        if (!r.ok()) {
          ++failures;
          ADD_FAILURE() << r.error().text;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  RawDb raw(t.s.dir() / "focus.db");
  // 4 threads of 30 batches make 120 increments; a lost update would leave less.
  EXPECT_EQ(raw.one("SELECT v FROM items WHERE name = 'x'"), std::to_string(kThreads * kBatches));
  EXPECT_EQ(fakes::integrity(t.s.dir() / "focus.db"), "ok");
}

TEST(DbTransaction, AClosedPoolAnswersItsOwnText) {
  Store t;
  // The pool is closed but still registered under its alias, so the answer must differ from that
  // for a database that is not loaded.
  t.s.registry().find(quillet::kActiveDbAlias)->close();
  auto answer = t.s.batch(Json::array({st("DELETE FROM items")}));
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "attempted to acquire a connection on a closed pool");
}

TEST(SqlService, SelectAnswersTypedRowsAndExecuteItsCounts) {
  Store t;
  auto rows = t.s.select(
      "SELECT 1 AS i, 2.5 AS r, 'x' AS t, x'00ff' AS b, NULL AS n, CAST(x'ff41' AS TEXT) AS bad "
      "UNION ALL SELECT ?, ?, ?, ?, ?, ? ORDER BY 1",
      Json::array({7, 0.5, "y", nullptr, true, "é"}));
  ASSERT_TRUE(rows.ok) << rows.error();
  // A blob comes back as an array of byte values, x'00ff' as [0,255]. The byte ff is not valid
  // UTF-8, so it is replaced while the A after it stays. true was bound as an integer and returns
  // as 1.
  EXPECT_EQ(rows.value.dump(), R"([{"i":1,"r":2.5,"t":"x","b":[0,255],"n":null,"bad":"�A"},)"
                               R"({"i":7,"r":0.5,"t":"y","b":null,"n":1,"bad":"é"}])");

  auto inserted = t.s.execute("INSERT INTO items (name) VALUES (?), (?)", Json::array({"a", "b"}));
  ASSERT_TRUE(inserted.ok);
  // x already has id 1, so a gets 2 and b gets 3; lastInsertId is that of the last row.
  EXPECT_EQ(inserted.value, Json::parse(R"({"rowsAffected":2,"lastInsertId":3})"));
  auto created = t.s.execute("CREATE TABLE later (x)");
  ASSERT_TRUE(created.ok);
  EXPECT_EQ(created.value["rowsAffected"], 0);

  struct Case {
    const char* db;
    const char* sql;
    const char* error;
  };
  // Outside a batch the errors carry no statement number. The refused INSERT leaves nothing
  // behind, so it can fail the same way for the second command.
  const Case failures[] = {
      {"sqlite:other", "SELECT 1", "database sqlite:other is not loaded"},
      {quillet::kActiveDbAlias, "SELECT 1; SELECT 2", "the text holds more than one SQL statement"},
      {quillet::kActiveDbAlias, "SELECT nope FROM items",
       "error returned from database: (code: 1) no such column: nope"},
      {quillet::kActiveDbAlias, "INSERT INTO items (name) VALUES ('x')",
       "error returned from database: (code: 2067) UNIQUE constraint failed: items.name"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.sql);
    for (const char* command : {"sql:select", "sql:execute"}) {
      Json args{{"db", c.db}, {"query", c.sql}, {"values", Json::array()}};
      auto answer = t.s.invoke(command, args.dump());
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

}  // namespace
