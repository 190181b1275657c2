// The SQLite the host is built with: exactly the pinned amalgamation, compiled for the pools, and
// safe when several connections of one file write, read and checkpoint at once.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/data_store_app.h"
#include "support/temp_dir.h"

namespace {

using fakes::RawDb;
using fakes::TempDir;

TEST(SqliteBuild, IsThePinnedReleaseWithTheWalResetFix) {
  // 3.51.3 fixed the WAL-reset race that can corrupt a file written by several connections.
  constexpr int kWalResetFixed = 3'051'003;
  EXPECT_STREQ(sqlite3_libversion(), "3.53.2");
  EXPECT_GE(sqlite3_libversion_number(), kWalResetFixed);
  // The library answering SQL is the one compiled in, not another copy in the process.
  TempDir dir;
  RawDb db(dir / "v.db", true);
  EXPECT_EQ(db.one("SELECT sqlite_version()"), "3.53.2");
  EXPECT_EQ(db.one("SELECT sqlite_source_id()"), SQLITE_SOURCE_ID);
}

TEST(SqliteBuild, NoSystemSqliteIsLoaded) {
  std::ifstream maps("/proc/self/maps");
  ASSERT_TRUE(maps.good());
  std::string line;
  while (std::getline(maps, line)) {
    EXPECT_EQ(line.find("libsqlite3"), std::string::npos) << line;
  }
}

TEST(SqliteBuild, CompileOptionsSuitThePools) {
  EXPECT_EQ(sqlite3_threadsafe(), 1);  // serialized: a pooled connection may move between workers
  TempDir dir;
  RawDb db(dir / "o.db", true);
  auto options = db.column("PRAGMA compile_options");
  auto has = [&](const std::string& o) {
    return std::find(options.begin(), options.end(), o) != options.end();
  };
  struct Case {
    const char* option;
    bool present;
  };
  const Case cases[] = {
      {"THREADSAFE=1", true},
      // FULL in WAL mode: a commit that answered success survives a power loss.
      {"DEFAULT_SYNCHRONOUS=2", true},
      {"DEFAULT_WAL_SYNCHRONOUS=2", true},
      {"DQS=0", true},
      {"OMIT_LOAD_EXTENSION", true},
      {"OMIT_SHARED_CACHE", true},
      {"OMIT_JSON", false},
      {"OMIT_FOREIGN_KEY", false},
      {"OMIT_TRIGGER", false},
      {"OMIT_VACUUM", false},
      {"OMIT_ATTACH", false},
      {"OMIT_WAL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(has(c.option), c.present);
  }
  // What the data store relies on, working.
  EXPECT_EQ(db.one("SELECT json_valid('{\"a\":[1]}')"), "1");
  EXPECT_EQ(db.one("SELECT json_type('[]')"), "array");
  EXPECT_EQ(db.one("SELECT strftime('%w', '2025-03-03')"), "1");
  EXPECT_EQ(db.one("PRAGMA synchronous"), "2");
  EXPECT_EQ(sqlite3_limit(db.db, SQLITE_LIMIT_ATTACHED, -1), 10);
}

// Several connections of one WAL file writing, reading and checkpointing at once for a bounded
// number of operations; the file must come out whole and every committed row be there.
TEST(SqliteBuild, WalStressKeepsTheFileWhole) {
  TempDir dir;
  auto path = dir / "stress.db";
  {
    RawDb setup(path, true);
    setup.exec("PRAGMA journal_mode = WAL");
    setup.exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, writer INTEGER NOT NULL, n INTEGER NOT NULL,"
        " pad TEXT NOT NULL)");
    setup.exec("CREATE INDEX t_writer ON t (writer, n)");
  }
  constexpr int kWriters = 4;
  constexpr int kReaders = 2;
  constexpr int kRowsPerWriter = 400;
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      RawDb db(path);
      for (int n = 0; n < kRowsPerWriter; ++n) {
        std::string sql = "BEGIN IMMEDIATE; INSERT INTO t (writer, n, pad) VALUES (" +
                          std::to_string(w) + ", " + std::to_string(n) +
                          ", hex(randomblob(200))); UPDATE t SET pad = 'x' || pad WHERE writer = " +
                          std::to_string(w) + " AND n = " + std::to_string(n / 2) + "; COMMIT;";
        // A busy timeout on a loaded machine is contention, not damage: the same row is tried
        // again, so that each writer's rows stay contiguous for the readers' check.
        for (int attempt = 1;; ++attempt) {
          char* err = nullptr;
          int rc = sqlite3_exec(db.db, sql.c_str(), nullptr, nullptr, &err);
          std::string text = err ? err : "?";
          sqlite3_free(err);
          if (rc == SQLITE_OK) break;
          sqlite3_exec(db.db, "ROLLBACK", nullptr, nullptr, nullptr);
          if ((rc & 0xff) == SQLITE_BUSY && attempt < 20) continue;
          ++failures;
          ADD_FAILURE() << "writer " << w << ": " << text;
          break;
        }
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      RawDb db(path);
      while (writing.load()) {
        // Each writer's rows are 0..k-1 at any snapshot: a gap would be a lost commit.
        auto counts =
            db.column("SELECT count(*) = max(n) + 1 OR count(*) = 0 FROM t GROUP BY writer");
        for (const auto& c : counts) {
          if (c != "1") {
            ++failures;
            ADD_FAILURE() << "a reader saw a gap";
          }
        }
      }
    });
  }
  threads.emplace_back([&] {
    RawDb db(path);
    const char* modes[] = {"PASSIVE", "FULL", "RESTART", "TRUNCATE"};
    for (int i = 0; writing.load(); ++i) {
      std::string sql = std::string("PRAGMA wal_checkpoint(") + modes[i % 4] + ")";
      db.column(sql);  // busy answers are normal here; only the file's health counts
    }
  });
  for (int w = 0; w < kWriters; ++w) threads[static_cast<std::size_t>(w)].join();
  writing = false;
  for (std::size_t i = kWriters; i < threads.size(); ++i) threads[i].join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(fakes::integrity(path), "ok");
  RawDb check(path);
  EXPECT_EQ(check.one("SELECT count(*) FROM t"), std::to_string(kWriters * kRowsPerWriter));
}

}  // namespace
