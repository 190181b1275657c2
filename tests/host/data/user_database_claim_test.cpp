// Claiming the open database for the signed-in account, backups before claims and migrations,
// and closing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "app/shared_state.h"
#include "companion/window_control.h"
#include "data/backup.h"
#include "desktop/tray.h"
#include "shell/runtime.h"
#include "support/data_store_app.h"
#include "support/fault_vfs_files.h"
#include "support/temp_dir.h"
#include "update/update_loop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::Answer;
using fakes::DataStoreApp;
using fakes::kUserA;
using fakes::kUserB;
using fakes::RawDb;
using quillet::Json;

// The owner table and its triggers as the schema's last migration makes them.
constexpr const char* kLocalAccount[] = {
    "CREATE TABLE local_account (id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1), user_id TEXT NOT "
    "NULL CHECK (length(user_id) BETWEEN 1 AND 64), claimed_at TEXT NOT NULL)",
    "CREATE TRIGGER local_account_single BEFORE INSERT ON local_account WHEN EXISTS (SELECT 1 FROM "
    "local_account) BEGIN SELECT RAISE(ABORT, 'local_account is permanent'); END",
    "CREATE TRIGGER local_account_no_update BEFORE UPDATE ON local_account BEGIN SELECT "
    "RAISE(ABORT, 'local_account is permanent'); END",
    "CREATE TRIGGER local_account_no_delete BEFORE DELETE ON local_account BEGIN SELECT "
    "RAISE(ABORT, 'local_account is permanent'); END",
};

// The fake clock's wall time: the millisecond part of every backup name in these tests.
const std::string kNow = "1767225600000";

struct ClaimEnv {
  DataStoreApp s;

  void open_migrated(const char* user = kUserA) {
    s.account().sign_in(user);
    auto open = s.invoke("open_user_database");
    ASSERT_TRUE(open.ok) << open.error();
    for (const char* sql : kLocalAccount) ASSERT_TRUE(s.execute(sql).ok) << sql;
    ASSERT_TRUE(
        s.execute("CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, body TEXT)").ok);
    ASSERT_TRUE(s.execute("INSERT INTO notes (body) VALUES ('kept')").ok);
  }
  std::set<std::string> backups() {
    std::set<std::string> out;
    if (!fs::exists(s.backups())) return out;
    for (const auto& e : fs::directory_iterator(s.backups()))
      out.insert(e.path().filename().string());
    return out;
  }
  bool gate_open() { return s.app().state_of<quillet::TrayGate>()->open.load(); }
  bool domain_open() { return s.app().state_of<quillet::ZukiWindowState>()->domain_open.load(); }
  std::vector<Json> domain_events() {
    std::vector<Json> out;
    for (const auto& e : s.app().emitted("zuki://domain")) {
      EXPECT_EQ(e.target, "zuki");
      out.push_back(e.payload);
    }
    return out;
  }
  bool database_closed() {
    return !s.active().entry && s.registry().find(quillet::kActiveDbAlias) == nullptr;
  }
  // Whether the file names `user` as its owner (false also when it has no owner table).
  bool owned_by(const char* user) {
    RawDb raw(s.dir() / "focus.db");
    if (raw.one("SELECT count(*) FROM sqlite_master WHERE name = 'local_account'") == "0")
      return false;
    return raw.one("SELECT count(*) FROM local_account WHERE user_id = '" + std::string(user) +
                   "'") == "1";
  }
};

struct Claim : ::testing::Test, ClaimEnv {};

TEST_F(Claim, FirstClaimBacksUpWritesTheOwnerAndOpensTheApp) {
  open_migrated();
  s.app().state_of<quillet::UpdateState>()->restart_requested = true;

  auto answer = s.invoke("claim_user_database");
  ASSERT_TRUE(answer.ok) << answer.error();
  EXPECT_TRUE(answer.value.is_null());

  const std::string backup = "focus-pre-claim-" + kNow + ".db";
  EXPECT_EQ(backups(), std::set<std::string>{backup});
  EXPECT_EQ(fakes::integrity(s.backups() / backup), "ok");
  {
    RawDb copy(s.backups() / backup);
    EXPECT_EQ(copy.one("SELECT body FROM notes"), "kept");
    EXPECT_EQ(copy.one("SELECT count(*) FROM local_account"), "0");  // taken before the claim
  }
  auto row = s.select("SELECT id, user_id, claimed_at FROM local_account");
  ASSERT_TRUE(row.ok);
  ASSERT_EQ(row.value.size(), 1u);
  EXPECT_EQ(row.value[0]["id"], 1);
  EXPECT_EQ(row.value[0]["user_id"], kUserA);
  EXPECT_TRUE(std::regex_match(row.value[0]["claimed_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

  EXPECT_TRUE(gate_open());
  EXPECT_TRUE(domain_open());
  EXPECT_EQ(domain_events(), std::vector<Json>{true});
  EXPECT_FALSE(s.app().state_of<quillet::UpdateState>()->restart_requested);

  // The next start: already this account's file, so no backup and no write.
  s.app().clear_emitted();
  ASSERT_TRUE(s.invoke("claim_user_database").ok);
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(s.select("SELECT count(*) AS n FROM local_account").value[0]["n"], 1);
  EXPECT_EQ(domain_events(), std::vector<Json>{true});
  EXPECT_TRUE(gate_open());

  // The row is permanent, whatever a page sends.
  for (const char* sql : {"DELETE FROM local_account", "UPDATE local_account SET user_id = 'x'",
                          "INSERT INTO local_account VALUES (2, 'x', 'y')"}) {
    SCOPED_TRACE(sql);
    auto r = s.execute(sql);
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.error().find("local_account is permanent"), std::string::npos) << r.error();
  }
}

TEST_F(Claim, FailuresCloseTheDatabaseAndLeaveTheAppShut) {
  struct Case {
    const char* name;
    std::function<void(ClaimEnv&)> arrange;
    const char* expected;
  };
  const Case cases[] = {
      {"nobody signed in", [](ClaimEnv& t) { t.s.account().sign_out(); }, "not_signed_in"},
      {"no open database", [](ClaimEnv& t) { quillet::close_active_database_and_wait(t.s.app()); },
       "not_signed_in"},
      {"the account changed since the open", [](ClaimEnv& t) { t.s.account().sign_in(kUserB); },
       "database_owner_mismatch"},
      {"the owner row names another account",
       [](ClaimEnv& t) {
         RawDb raw(t.s.dir() / "focus.db");
         raw.exec("INSERT INTO local_account VALUES (1, '" + std::string(kUserB) + "', 'x')");
       },
       "database_owner_mismatch"},
      {"no owner table",
       [](ClaimEnv& t) {
         for (const char* sql :
              {"DROP TRIGGER local_account_single", "DROP TRIGGER local_account_no_update",
               "DROP TRIGGER local_account_no_delete", "DROP TABLE local_account"}) {
           ASSERT_TRUE(t.s.execute(sql).ok);
         }
       },
       "database_claim_failed"},
      {"the owner row cannot be written",
       [](ClaimEnv& t) {
         ASSERT_TRUE(t.s.execute("CREATE TRIGGER refuse BEFORE INSERT ON local_account BEGIN "
                                 "SELECT RAISE(ABORT, 'no'); END")
                         .ok);
       },
       "database_claim_failed"},
      // A trigger of main that drops or removes the row without an error: the claim reads the
      // owner back before it opens anything.
      {"the owner row is silently dropped",
       [](ClaimEnv& t) {
         ASSERT_TRUE(t.s.execute("CREATE TRIGGER hide BEFORE INSERT ON local_account BEGIN "
                                 "SELECT RAISE(IGNORE); END")
                         .ok);
       },
       "database_claim_failed"},
      {"the owner row is removed right after its insert",
       [](ClaimEnv& t) {
         ASSERT_TRUE(t.s.execute("DROP TRIGGER local_account_no_delete").ok);
         ASSERT_TRUE(t.s.execute("CREATE TRIGGER undo AFTER INSERT ON local_account BEGIN "
                                 "DELETE FROM local_account; END")
                         .ok);
       },
       "database_claim_failed"},
      {"the backup cannot be written",
       [](ClaimEnv& t) { std::ofstream(t.s.backups()) << "a file where the folder should be"; },
       "database_backup_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClaimEnv t;
    t.open_migrated();
    c.arrange(t);
    t.s.app().clear_emitted();

    auto answer = t.s.invoke("claim_user_database");
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_TRUE(t.database_closed());
    EXPECT_FALSE(t.gate_open());
    EXPECT_FALSE(t.domain_open());
    EXPECT_EQ(t.domain_events(), std::vector<Json>{false});
    EXPECT_FALSE(t.owned_by(kUserA));
  }
}

// A pooled connection serves many statements. Whatever a page sends, the next batch on that
// connection and the claim behave as on a fresh connection: the statement is refused, or it
// leaves nothing behind. Pages and batches run the same guard; both are tried.
TEST(PageStatements, LeaveNothingBehindForLaterBatchesOrTheClaim) {
  // What a fresh connection says; every case must leave the same readings.
  const char* readings[] = {
      "ignore_check_constraints",
      "query_only",
      "locking_mode",
      "busy_timeout",
      "journal_mode",
      "synchronous",
      "foreign_keys",
      "legacy_alter_table",
      "writable_schema",
      "recursive_triggers",
      "cache_size",
      "temp_store",
      "user_version",
      "trusted_schema",
      "defer_foreign_keys",
  };
  auto read_all = [&](DataStoreApp& s) {
    Json out = Json::object();
    for (const char* p : readings) {
      auto r = s.select(std::string("PRAGMA ") + p);
      EXPECT_TRUE(r.ok) << p << ": " << r.error();
      out[p] = r.value;
    }
    return out;
  };
  const std::string a = kUserA;
  struct Case {
    std::string sql;
    const char* refusal;  // a part of the error text, or null when the statement may run
  };
  const Case cases[] = {
      {"PRAGMA ignore_check_constraints = 1",
       "a page may only read PRAGMA ignore_check_constraints"},
      {"PRAGMA query_only = 1", "a page may only read PRAGMA query_only"},
      {"PRAGMA locking_mode = EXCLUSIVE", "a page may only read PRAGMA locking_mode"},
      {"PRAGMA busy_timeout = 0", "a page may only read PRAGMA busy_timeout"},
      {"PRAGMA journal_mode = OFF", "a page may only read PRAGMA journal_mode"},
      {"PRAGMA main.journal_mode = DELETE", "a page may only read PRAGMA journal_mode"},
      {"PRAGMA synchronous = OFF", "a page may only read PRAGMA synchronous"},
      {"PRAGMA legacy_alter_table = ON", "a page may only read PRAGMA legacy_alter_table"},
      {"PRAGMA writable_schema = ON", "a page may only read PRAGMA writable_schema"},
      {"PRAGMA recursive_triggers(1)", "a page may only read PRAGMA recursive_triggers"},
      {"PRAGMA cache_size = 1", "a page may only read PRAGMA cache_size"},
      {"PRAGMA user_version = 7", "a page may only read PRAGMA user_version"},
      {"PRAGMA foreign_keys = OFF", "a page may only read PRAGMA foreign_keys"},
      {"PRAGMA defer_foreign_keys = ON", "a page may only read PRAGMA defer_foreign_keys"},
      {"UPDATE sqlite_master SET sql = 'CREATE TABLE notes (x)' WHERE name = 'notes'",
       "table sqlite_master may not be modified"},
      {"CREATE TEMP TABLE scratch (x)", "a page may not create TEMP"},
      {"CREATE TEMPORARY TABLE copied AS SELECT * FROM notes", "a page may not create TEMP"},
      {"CREATE TEMP VIEW local_account AS SELECT 1 AS id, '" + a + "' AS user_id",
       "a page may not create TEMP"},
      {"CREATE VIEW temp.local_account AS SELECT 1 AS id, '" + a + "' AS user_id",
       "a page may not create TEMP"},
      {"CREATE TEMP TRIGGER hide BEFORE INSERT ON main.local_account BEGIN SELECT RAISE(IGNORE); "
       "END",
       "a page may not create TEMP"},
      {"CREATE TRIGGER temp.hide BEFORE INSERT ON main.local_account BEGIN SELECT RAISE(IGNORE); "
       "END",
       "a page may not create TEMP"},
      {"CREATE TABLE temp.scratch (x)", "a page may not create TEMP"},
      // What the data layer and the migrations need still runs.
      {"PRAGMA journal_mode = WAL", nullptr},
      {"PRAGMA journal_mode = wal", nullptr},
      {"PRAGMA journal_mode", nullptr},
      {"PRAGMA table_info(notes)", nullptr},
      {"PRAGMA foreign_key_check", nullptr},
      {"PRAGMA integrity_check", nullptr},
      {"SELECT * FROM pragma_table_info('notes') ORDER BY cid", nullptr},
  };
  for (bool in_batch : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE((in_batch ? "batch: " : "execute: ") + c.sql);
      ClaimEnv t;
      t.open_migrated();
      ASSERT_TRUE(t.s.execute("PRAGMA journal_mode = WAL").ok);
      ASSERT_TRUE(t.s.execute("CREATE TABLE checked (n INTEGER NOT NULL CHECK (n > 0))").ok);
      const Json fresh = read_all(t.s);

      // Pooled connections are lent last-in first-out, so the checks below run on the
      // connection the statement ran on.
      Answer answer = in_batch ? t.s.batch(Json::array({{{"sql", c.sql}}})) : t.s.execute(c.sql);
      if (c.refusal) {
        ASSERT_FALSE(answer.ok);
        EXPECT_NE(answer.error().find(c.refusal), std::string::npos) << answer.error();
        EXPECT_EQ(answer.error().rfind(in_batch ? "statement 0: error returned from database: "
                                                : "error returned from database: ",
                                       0),
                  0u)
            << answer.error();
      } else {
        EXPECT_TRUE(answer.ok) << answer.error();
      }
      EXPECT_EQ(read_all(t.s), fresh);
      auto bad = t.s.batch(Json::array({{{"sql", "INSERT INTO checked (n) VALUES (0)"}}}));
      ASSERT_FALSE(bad.ok);
      EXPECT_NE(bad.error().find("CHECK constraint failed"), std::string::npos) << bad.error();
      auto good = t.s.batch(Json::array({{{"sql", "INSERT INTO checked (n) VALUES (1)"}}}));
      EXPECT_TRUE(good.ok) << good.error();

      auto claim = t.s.invoke("claim_user_database");
      ASSERT_TRUE(claim.ok) << claim.error();
      EXPECT_TRUE(t.owned_by(kUserA));
      EXPECT_TRUE(t.gate_open());
      EXPECT_EQ(fakes::integrity(t.s.dir() / "focus.db"), "ok");
    }
  }
}

// The account can change at any wait of the claim. Whatever the point, a claim that lost that
// race never leaves the gate open or the companion told that data is present.
TEST_F(Claim, AClaimThatLosesARaceWithASignOutOpensNothing) {
  struct Case {
    int nth_question;  // which question about the account sees the sign-out
    bool row_written;  // the claim had already written the owner row
    bool announced;    // "zuki://domain" true went out before the claim noticed
  };
  // 1: start; 2: under the lock; 3: after the backup; 4: before opening the app; 5: afterwards.
  const Case cases[] = {
      {2, false, false},
      {3, false, false},
      {4, true, false},
      {5, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("signed out at question " + std::to_string(c.nth_question));
    ClaimEnv t;
    t.open_migrated();
    t.s.app().clear_emitted();
    t.s.account().change_at(c.nth_question, std::nullopt);

    auto answer = t.s.invoke("claim_user_database");
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), "not_signed_in");
    EXPECT_FALSE(t.gate_open());
    EXPECT_FALSE(t.domain_open());
    EXPECT_TRUE(t.database_closed());
    auto events = t.domain_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), false);
    EXPECT_EQ(std::count(events.begin(), events.end(), Json(true)), c.announced ? 1 : 0);
    EXPECT_EQ(t.owned_by(kUserA), c.row_written);
  }
}

TEST_F(Claim, PerUserFilesCarryTheUserIdInTheirBackupNames) {
  // focus.db belongs to B, so A gets a file of its own.
  {
    RawDb raw(s.dir() / "focus.db", true);
    for (const char* sql : kLocalAccount) raw.exec(sql);
    raw.exec("INSERT INTO local_account VALUES (1, '" + std::string(kUserB) + "', 'x')");
  }
  open_migrated(kUserA);
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"pre-v5"})").ok);
  ASSERT_TRUE(s.invoke("claim_user_database").ok);
  EXPECT_EQ(backups(),
            (std::set<std::string>{"focus-" + std::string(kUserA) + "-pre-v5-" + kNow + ".db",
                                   "focus-" + std::string(kUserA) + "-pre-claim-" + kNow + ".db"}));
}

TEST(BackupNames, LabelsAreSanitisedAndPrefixed) {
  struct Case {
    const char* prefix;
    const char* label;
    std::int64_t ms;
    const char* expected;
  };
  const Case cases[] = {
      {"", "pre-claim", 1'700'000'000'123, "focus-pre-claim-1700000000123.db"},
      {"", "pre-v5", 5, "focus-pre-v5-5.db"},
      {kUserA, "pre-v5", 5, "focus-0f2c6a1e-8b3d-4c5e-9f7a-1b2c3d4e5f60-pre-v5-5.db"},
      {"", "pre v5!", 7, "focus-prev5-7.db"},
      {"", "", 7, "focus--7.db"},
      {"", "a_b.c d/é\xff-Z9", 7, "focus-abcd-Z9-7.db"},
      {"", "../../etc/passwd", 7, "focus-etcpasswd-7.db"},
      {"", "x", -20, "focus-x-0.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(quillet::backup_file_name(quillet::prefixed_label(c.prefix, c.label), c.ms),
              c.expected);
  }
}

TEST(BackupNames, CopiesBelongToOneAccountsFile) {
  const std::string a = std::string("focus-") + kUserA + "-pre-v5-1.db";
  struct Case {
    std::string name;
    bool of_default_file;
    bool of_user_a;
  };
  const Case cases[] = {
      {"focus-pre-claim-1.db", true, false},
      {"focus-pre-v5-1.db", true, false},
      {"focus--1.db", true, false},
      {a, false, true},
      {std::string("focus-") + kUserB + "-pre-claim-1.db", false, false},
      {"focus-.db", true, false},
      {"focus.db", false, false},
      {"notes.txt", false, false},
      {"focus.tmp", false, false},
      {".focus-pre-v5-1.db.partial", false, false},
      {"focus-pre-v5-1.db-journal", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quillet::is_backup_of(c.name, ""), c.of_default_file);
    EXPECT_EQ(quillet::is_backup_of(c.name, kUserA), c.of_user_a);
  }
}

struct Rotation : Claim {
  // A whole copy, as a backup writes it, with its modification time set to `mtime` seconds.
  void put(const std::string& name, std::int64_t mtime) {
    fs::create_directories(s.backups());
    {
      RawDb copy(s.backups() / name, true);
      copy.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
      copy.exec("INSERT INTO notes (body) VALUES ('" + name + "')");
    }
    touch(name, mtime);
  }
  // Anything else under a name: garbage, a link.
  void put_text(const std::string& name, const std::string& text, std::int64_t mtime) {
    fs::create_directories(s.backups());
    std::ofstream(s.backups() / name) << text;
    touch(name, mtime);
  }
  void touch(const std::string& name, std::int64_t mtime) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (s.backups() / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
};

TEST_F(Rotation, KeepsTheTwoNewestOldCopiesOfThisFileAndTouchesNothingElse) {
  open_migrated();
  const std::string b = std::string("focus-") + kUserB + "-pre-v5-";
  for (int i = 1; i <= 5; ++i)
    put("focus-pre-v" + std::to_string(i) + "-" + std::to_string(i) + ".db", 1000 + i);
  // Another account's copies, newer than all of ours, and files that are no copies at all.
  for (int i = 1; i <= 4; ++i) put(b + std::to_string(i) + ".db", 5000 + i);
  put_text("notes.txt", "notes", 1);
  put_text("focus.tmp", "tmp", 1);

  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"pre-v6"})").ok);
  std::set<std::string> expected = {"focus-pre-v4-4.db", "focus-pre-v5-5.db",
                                    "focus-pre-v6-" + kNow + ".db", "notes.txt", "focus.tmp"};
  for (int i = 1; i <= 4; ++i) expected.insert(b + std::to_string(i) + ".db");
  EXPECT_EQ(backups(), expected);
}

// What a power cut may undo: a rename whose bytes were not synced, a name whose folder was not
// synced. A copy is reported, and older copies go, only once it is on the disk under its name.
TEST_F(Rotation, ACopyIsOnTheDiskUnderItsNameBeforeItIsReportedOrOlderOnesGo) {
  open_migrated();
  fakes::RecordingFileSystem files(s.dir());
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"pre-v2"})").ok);
  const std::string first = "focus-pre-v2-" + kNow + ".db";
  const std::string partial = "backups/." + first + ".partial";
  EXPECT_EQ(files.calls(), (std::vector<std::string>{
                               "mkdir backups",
                               "sync .",
                               "remove " + partial,
                               "remove " + partial + "-journal",
                               "sync " + partial,
                               "rename " + partial + " backups/" + first,
                               "sync backups",
                           }));

  for (int i = 1; i <= 3; ++i) put("focus-old-" + std::to_string(i) + ".db", 1000 + i);
  files.clear();
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"pre-v3"})").ok);
  const std::string second = "focus-pre-v3-" + kNow + ".db";
  const std::string partial2 = "backups/." + second + ".partial";
  EXPECT_EQ(files.calls(), (std::vector<std::string>{
                               "remove " + partial2,
                               "remove " + partial2 + "-journal",
                               "sync " + partial2,
                               "rename " + partial2 + " backups/" + second,
                               "sync backups",
                               "remove backups/focus-old-2.db",
                               "remove backups/focus-old-1.db",
                           }));
}

TEST_F(Rotation, EqualSecondsCountTheLaterNameAsNewer) {
  open_migrated();
  put("focus-a-1.db", 1000);
  put("focus-c-1.db", 1000);
  put("focus-b-1.db", 1000);
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"z"})").ok);
  EXPECT_EQ(backups(),
            (std::set<std::string>{"focus-b-1.db", "focus-c-1.db", "focus-z-" + kNow + ".db"}));
}

TEST_F(Rotation, AFailedCopyIsRemovedAndNeitherReplacesNorRotatesGoodOnes) {
  open_migrated();
  for (int i = 1; i <= 3; ++i) put("focus-old-" + std::to_string(i) + ".db", 1000 + i);
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"same"})").ok);
  const std::string first = "focus-same-" + kNow + ".db";
  auto after_first = backups();
  EXPECT_EQ(after_first, (std::set<std::string>{"focus-old-2.db", "focus-old-3.db", first}));
  auto size = fs::file_size(s.backups() / first);

  // The clock has not moved: the second copy would take the first one's name.
  ASSERT_TRUE(s.execute("INSERT INTO notes (body) VALUES ('later')").ok);
  auto answer = s.invoke("backup_active_database", R"({"label":"same"})");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "database_backup_failed");
  EXPECT_EQ(backups(), after_first);  // no partial file, nothing rotated
  EXPECT_EQ(fs::file_size(s.backups() / first), size);
  RawDb copy(s.backups() / first);
  EXPECT_EQ(copy.one("SELECT count(*) FROM notes"), "1");
  // The database stays open after a failed backup.
  EXPECT_TRUE(s.select("SELECT 1").ok);
}

// The copies found in the folder are ordered by the time in their names, never by the file's
// modification time; only whole databases count, garbage and links under a copy's name go (a
// link's target stays), a copy dated later than now counts as the oldest, and none of them ever
// displaces a copy this start wrote.
TEST_F(Rotation, PlantedCopiesNeitherSurviveNorDisplaceTheCopiesThisStartMade) {
  open_migrated();
  const std::string made_here = "focus-pre-v6-" + kNow + ".db";
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"pre-v6"})").ok);

  fakes::TempDir outside;
  std::ofstream(outside / "victim.db") << "not to be touched";
  struct Planted {
    const char* what;
    std::string name;
    std::function<void(const std::string&)> make;
    bool stays;
  };
  auto whole = [&](std::int64_t mtime) {
    return [this, mtime](const std::string& n) { put(n, mtime); };
  };
  const Planted planted[] = {
      {"garbage, newest by modification time", "focus-pre-v7-1767225500000.db",
       [&](const std::string& n) { put_text(n, "not a database", 4000000000); }, false},
      {"a damaged database", "focus-pre-v7-1767225500001.db",
       [&](const std::string& n) {
         put(n, 4000000000);
         std::fstream f(s.backups() / n, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f << std::string(400, '\xff');
       },
       false},
      {"a link to a database outside", "focus-pre-v7-1767225500002.db",
       [&](const std::string& n) { fs::create_symlink(outside / "victim.db", s.backups() / n); },
       false},
      {"a whole copy dated in the future", "focus-pre-v9-9999999999999.db", whole(4000000000),
       false},
      {"a whole copy, older by name, newest by modification time", "focus-pre-v4-1000.db",
       whole(4000000000), false},
      {"a whole copy, newest by name, oldest by modification time", "focus-pre-v5-1767225500003.db",
       whole(1), true},
  };
  for (const auto& p : planted) p.make(p.name);

  // A second copy of this start, a second later: it keeps the first.
  s.clock().advance(1s);
  const std::string second = "focus-pre-claim-1767225601000.db";
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"pre-claim"})").ok);

  std::set<std::string> expected = {made_here, second};
  for (const auto& p : planted) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(fs::symlink_status(s.backups() / p.name).type() != fs::file_type::not_found, p.stays);
    if (p.stays) expected.insert(p.name);
  }
  EXPECT_EQ(backups(), expected);
  std::ifstream victim(outside / "victim.db");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "not to be touched");
}

// A label is the page's: one that begins with an account id would make a copy that account's
// rotation counts, so the default file refuses it and writes nothing.
TEST_F(Rotation, ALabelThatBeginsWithAnAccountIdIsRefusedForTheDefaultFile) {
  open_migrated();
  for (std::string label :
       {std::string(kUserB), std::string(kUserB) + "-pre-v5", "x" + std::string(kUserB) + "-y"}) {
    SCOPED_TRACE(label);
    auto answer = s.invoke("backup_active_database", Json({{"label", label}}).dump());
    bool refused = label.starts_with(kUserB);
    EXPECT_EQ(answer.ok, !refused);
    if (refused) {
      EXPECT_EQ(answer.error(), "database_backup_failed");
    }
  }
  for (const auto& name : backups()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(quillet::is_backup_of(name, ""));
    EXPECT_FALSE(quillet::is_backup_of(name, kUserB));
  }
  EXPECT_EQ(backups().size(), 1u);
}

TEST_F(Rotation, LeftoverPartialCopiesOfAnInterruptedBackupAreCleanedUp) {
  open_migrated();
  put_text(".focus-pre-v3-1.db.partial", "partial", 1);
  put_text(".focus-pre-v3-1.db.partial-journal", "journal", 1);
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"pre-v4"})").ok);
  EXPECT_EQ(backups(), std::set<std::string>{"focus-pre-v4-" + kNow + ".db"});
}

TEST(BackupCommand, NeedsAnOpenDatabaseAndALabel) {
  DataStoreApp s;
  s.account().sign_in(kUserA);
  auto none = s.invoke("backup_active_database", R"({"label":"pre-v2"})");
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(none.error(), "not_signed_in");
  auto missing = s.invoke("backup_active_database", "{}");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error(),
            "invalid args `label` for command `backup_active_database`: the key is missing");
  EXPECT_FALSE(fs::exists(s.backups()));
}

// A backup copies the whole file while it holds the user-database lock. Opens, claims, backups
// and closes that arrive meanwhile wait their turn in arrival order without holding a runtime
// worker, so page queries keep being answered even on a runtime with a single worker.
TEST_F(Claim, PageQueriesKeepFlowingWhileABackupHoldsTheLock) {
  open_migrated();
  s.app().use_runtime(shell::make_thread_pool_runtime(1, 1));
  fakes::RecordingFileSystem files(s.dir());
  auto until = [](const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  auto invoke = [&](std::string command, std::string args) {
    return std::async(std::launch::async, [&, command, args] { return s.invoke(command, args); });
  };

  files.hold("sync backups/.focus-one-");
  auto one = invoke("backup_active_database", R"({"label":"one"})");
  files.await_held(1);  // the first backup is copying, with the lock
  auto two = invoke("backup_active_database", R"({"label":"two"})");
  ASSERT_TRUE(until([&] { return s.active().lock.waiting() == 1; }));
  auto claim = invoke("claim_user_database", "{}");
  ASSERT_TRUE(until([&] { return s.active().lock.waiting() == 2; }));

  auto query = std::async(std::launch::async, [&] { return s.select("SELECT body FROM notes"); });
  bool answered = query.wait_for(30s) == std::future_status::ready;
  files.release();
  ASSERT_TRUE(answered) << "a page query waited for the backup";
  EXPECT_EQ(query.get().value, Json::parse(R"([{"body":"kept"}])"));

  EXPECT_TRUE(one.get().ok);
  EXPECT_TRUE(two.get().ok);
  auto claimed = claim.get();
  EXPECT_TRUE(claimed.ok) << claimed.error();
  std::vector<std::string> copies;
  for (const auto& call : files.calls()) {
    if (call.starts_with("rename ")) copies.push_back(call.substr(call.rfind('/') + 1));
  }
  EXPECT_EQ(copies,
            (std::vector<std::string>{"focus-one-" + kNow + ".db", "focus-two-" + kNow + ".db",
                                      "focus-pre-claim-" + kNow + ".db"}));
  EXPECT_TRUE(gate_open());
}

TEST_F(Claim, CloseUnregistersAtOnceAndWaitsForTheBatchInFlight) {
  open_migrated();
  ASSERT_TRUE(s.invoke("claim_user_database").ok);
  auto pool = s.active().entry->pool;
  auto held = pool->acquire();  // a batch on its connection
  ASSERT_TRUE(held.ok());
  s.app().clear_emitted();

  EXPECT_EQ(sqlite3_exec(held.value()->handle(), "INSERT INTO notes (body) VALUES ('finished')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  auto closing =
      std::async(std::launch::async, [&] { quillet::close_active_database_and_wait(s.app()); });
  // The entry and the name go at once; the pool then waits for its lent connection.
  while (!pool->is_closed()) std::this_thread::yield();
  EXPECT_EQ(closing.wait_for(0ms), std::future_status::timeout);
  EXPECT_FALSE(s.active().entry.has_value());
  held.value() = quillet::sql::PooledConnection();
  closing.get();

  EXPECT_TRUE(pool->is_closed());
  EXPECT_TRUE(database_closed());
  EXPECT_FALSE(gate_open());
  EXPECT_EQ(domain_events(), std::vector<Json>{false});
  auto later = s.batch(Json::array());
  ASSERT_FALSE(later.ok);
  EXPECT_EQ(later.error(), "database sqlite:tavrin-active-user is not loaded");
  RawDb raw(s.dir() / "focus.db");
  EXPECT_EQ(raw.one("SELECT count(*) FROM notes WHERE body = 'finished'"), "1");

  quillet::close_active_database_and_wait(s.app());  // again: nothing to close
  EXPECT_TRUE(database_closed());
}

// A page statement that never ends, then a sign-out: the close interrupts it instead of waiting
// for it, and the next sign-in opens and claims the data again.
TEST_F(Claim, ASignOutStopsAPageStatementThatNeverEndsAndTheNextSignInOpens) {
  open_migrated();
  ASSERT_TRUE(s.invoke("claim_user_database").ok);
  auto endless = std::async(std::launch::async, [&] {
    return s.select(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT count(*) AS n FROM c, notes");
  });
  // Running once its read lock keeps another connection from taking the file for itself.
  RawDb probe(s.dir() / "focus.db");
  sqlite3_busy_timeout(probe.db, 0);
  while (sqlite3_exec(probe.db, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr) ==
         SQLITE_OK) {
    std::this_thread::yield();
  }
  sqlite3_exec(probe.db, "ROLLBACK", nullptr, nullptr, nullptr);

  s.account().sign_out();
  auto closing =
      std::async(std::launch::async, [&] { quillet::close_active_database_and_wait(s.app()); });
  // A hang guard, not a timing: a close that waits for the statement waits for good.
  ASSERT_EQ(closing.wait_for(30s), std::future_status::ready)
      << "the sign-out's close waits for the page statement";
  Answer stopped = endless.get();
  ASSERT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.error(), "error returned from database: (code: 9) interrupted");
  EXPECT_TRUE(database_closed());

  s.account().sign_in(kUserA);
  auto opened = s.invoke("open_user_database");
  ASSERT_TRUE(opened.ok) << opened.error();
  auto claimed = s.invoke("claim_user_database");
  ASSERT_TRUE(claimed.ok) << claimed.error();
  EXPECT_EQ(s.select("SELECT body FROM notes ORDER BY id").value,
            Json::parse(R"([{"body":"kept"}])"));
  EXPECT_TRUE(gate_open());
}

}  // namespace
