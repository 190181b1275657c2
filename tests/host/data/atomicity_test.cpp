// Atomicity under injected I/O failures: whichever write, sync or truncation fails, a batch is
// either wholly in the file or not at all, an answered success is always there, and a failed
// backup leaves no copy behind.

#include <gtest/gtest.h>

#include "data/backup.h"
#include "support/data_store_app.h"
#include "support/fault_vfs.h"

namespace {

namespace fs = std::filesystem;
using fakes::RawDb;
using quillet::Json;

struct FaultCase {
  const char* journal_mode;
  bool sticky;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.journal_mode
      << (c.sticky ? ", every I/O call from the n-th on fails" : ", the n-th fails");
}

class Atomicity : public ::testing::TestWithParam<FaultCase> {};

std::shared_ptr<quillet::sql::Pool> open_pool(const fs::path& path) {
  quillet::sql::PoolOptions o;
  o.connect.path = path.string();
  o.connect.create = true;
  o.connect.restrict_attach = true;
  auto pool = quillet::sql::Pool::create(std::move(o));
  EXPECT_TRUE(pool.ok()) << (pool.ok() ? "" : pool.error().text);
  return pool.value();
}

TEST_P(Atomicity, ABatchIsAllOrNothingWhicheverIoFails) {
  const FaultCase& c = GetParam();
  fakes::FaultVfs vfs;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("I/O call " + std::to_string(nth) + " fails");
    fakes::TempDir dir;
    auto path = dir / "a.db";
    {
      RawDb setup(path, true);
      setup.exec(std::string("PRAGMA journal_mode = ") + c.journal_mode);
      setup.exec(
          "CREATE TABLE parts (batch INTEGER NOT NULL, part INTEGER NOT NULL,"
          " body TEXT NOT NULL, PRIMARY KEY (batch, part));"
          "CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
          "INSERT INTO counter VALUES (1, 0);");
      // Enough rows that a batch spans several pages.
      setup.exec(
          "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 300) "
          "INSERT INTO parts SELECT 0, i, hex(randomblob(100)) FROM k");
    }
    quillet::PoolRegistry registry;
    registry.publish("db", open_pool(path));
    quillet::TxArgs args;
    args.db = "db";
    args.statements.push_back(
        {"INSERT INTO parts (batch, part, body) SELECT 1, part, body FROM "
         "parts WHERE batch = 0",
         Json::array(), 300});
    args.statements.push_back(
        {"DELETE FROM parts WHERE batch = 0 AND part > 150", Json::array(), 150});
    args.statements.push_back({"UPDATE counter SET n = n + 1 WHERE id = 1", Json::array(), 1});

    vfs.fail_from(nth, c.sticky);
    auto result = quillet::db_transaction(registry, args);
    bool tripped = vfs.tripped();
    vfs.fail_from(0, false);
    registry.withdraw("db");

    EXPECT_EQ(fakes::integrity(path), "ok");
    RawDb check(path);
    std::string state = check.one(
        "SELECT (SELECT count(*) FROM parts WHERE batch = 1) || ' ' || "
        "(SELECT count(*) FROM parts WHERE batch = 0) || ' ' || (SELECT n FROM counter)");
    if (result.ok()) {
      EXPECT_EQ(state, "300 150 1");
    } else {
      // Failed: nothing, or (a commit whose sync failed after its frames were written) all.
      EXPECT_TRUE(state == "0 300 0" || state == "300 150 1")
          << state << " after " << result.error().text;
    }
    if (!tripped) {
      EXPECT_TRUE(result.ok());
      EXPECT_GT(nth, 5);  // the batch really wrote through this VFS
      RecordProperty("io_points", nth - 1);
      break;  // the batch ran past every I/O call without a failure: all points covered
    }
    ASSERT_LT(nth, 2000);
  }
}

TEST_P(Atomicity, AFailedBackupLeavesNoCopy) {
  const FaultCase& c = GetParam();
  fakes::FaultVfs vfs;
  fakes::TempDir dir;
  auto path = dir / "b.db";
  {
    RawDb setup(path, true);
    setup.exec(std::string("PRAGMA journal_mode = ") + c.journal_mode);
    setup.exec(
        "CREATE TABLE t (x TEXT); WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM k WHERE i < 500) INSERT INTO t SELECT hex(randomblob(200)) FROM k");
  }
  auto backups = dir / "backups";
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("I/O call " + std::to_string(nth) + " fails");
    std::string name = "focus-n-" + std::to_string(nth) + ".db";
    vfs.fail_from(nth, c.sticky);
    auto st = quillet::write_backup(path.string(), backups, name, "");
    bool tripped = vfs.tripped();
    vfs.fail_from(0, false);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(backups))
      files.push_back(e.path().filename().string());
    if (st.ok()) {
      // Kept: at most the two newest older copies and this one, each a whole database.
      EXPECT_LE(files.size(), 3u);
      EXPECT_TRUE(std::find(files.begin(), files.end(), name) != files.end());
    } else {
      EXPECT_TRUE(std::find(files.begin(), files.end(), name) == files.end());
    }
    for (const auto& f : files) {
      SCOPED_TRACE(f);
      EXPECT_TRUE(quillet::is_backup_of(f, ""));  // no partial file left behind
      EXPECT_EQ(fakes::integrity(backups / f), "ok");
    }
    if (!tripped) {
      EXPECT_TRUE(st.ok());
      EXPECT_GT(nth, 5);
      RecordProperty("io_points", nth - 1);
      break;
    }
    ASSERT_LT(nth, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(JournalModes, Atomicity,
                         ::testing::Values(FaultCase{"WAL", true}, FaultCase{"WAL", false},
                                           FaultCase{"DELETE", true}, FaultCase{"DELETE", false}),
                         [](const auto& info) {
                           return std::string(info.param.journal_mode) +
                                  (info.param.sticky ? "_DiskGone" : "_OneFailure");
                         });

}  // namespace
