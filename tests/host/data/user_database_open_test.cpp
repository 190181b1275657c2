// Choosing, opening and publishing the signed-in user's database file.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/data_store_app.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"
#include "util/encoding.h"

namespace {

namespace fs = std::filesystem;
using fakes::DataStoreApp;
using fakes::kUserA;
using fakes::kUserB;
using fakes::RawDb;

// What can lie under a database name before the open. make_file turns a state into something on
// disk, and the tests pair two of them, one for the file named after the user and one for
// focus.db, so a row of a table is a whole starting folder.
enum class FileState {
  Missing,
  Unclaimed,
  EmptyOwnerTable,
  OwnedByA,
  OwnedByB,
  NotADatabase,
  Loop,
  Dangling,
  Socket,
  Directory
};

// Feeds the trace of a failing row. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when a state is added; the "?" after it serves values outside
// the enum.
const char* name_of(FileState s) {
  switch (s) {
    case FileState::Missing: return "missing";
    case FileState::Unclaimed: return "unclaimed";
    case FileState::EmptyOwnerTable: return "owner table without row";
    case FileState::OwnedByA: return "owned by A";
    case FileState::OwnedByB: return "owned by B";
    case FileState::NotADatabase: return "not a database";
    case FileState::Loop: return "symlink loop";
    case FileState::Dangling: return "dangling symlink";
    case FileState::Socket: return "a socket";
    case FileState::Directory: return "a directory";
  }
  return "?";
}

// States that are no database return from inside the switch. The four database states leave it
// through default and are built up in steps, each returning once it has enough: the notes table
// for Unclaimed, the owner table for EmptyOwnerTable, a row for the last two. The function returns
// void because ASSERT_* needs that, and a failed assertion ends this function, not the test that
// called it.
void make_file(const fs::path& path, FileState state) {
  switch (state) {
    case FileState::Missing: return;
    case FileState::NotADatabase:
      // The temporary stream is closed at the end of the statement, so the text is on disk before
      // the test goes on.
      std::ofstream(path) << "definitely not an SQLite file, but long enough to be read as one";
      return;
    case FileState::Loop:
      // The target is a bare file name, which is resolved in the link's own folder, so the link
      // points at itself.
      fs::create_symlink(path.filename(), path);  // stat fails with ELOOP, not "missing"
      return;
    case FileState::Dangling:
      // Its target lies in the same folder, so a file created through it shows up there.
      fs::create_symlink("elsewhere.db", path);
      return;
    case FileState::Socket: {
      // Exists, but open(2) refuses it: a file that cannot be read, whoever runs the test.
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::string p = path.string();
      // sun_path is a fixed array. The strict comparison keeps at least one of the zeros from
      // addr{} behind the copied path as its terminator, so a long temporary folder fails here
      // instead of overrunning the array.
      ASSERT_LT(p.size(), sizeof addr.sun_path);
      std::copy(p.begin(), p.end(), addr.sun_path);
      // Binding is what creates the name in the folder. Closing the descriptor afterwards does not
      // remove it, so the socket file stays for the open to find.
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ::close(fd);
      return;
    }
    case FileState::Directory: fs::create_directory(path); return;
    default: break;
  }
  RawDb db(path, true);
  db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
  if (state == FileState::Unclaimed) return;
  // The primary key together with CHECK (id = 1) leaves room for a single row, so a file can name
  // at most one owner.
  db.exec(
      "CREATE TABLE local_account (id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),"
      " user_id TEXT NOT NULL, claimed_at TEXT NOT NULL)");
  if (state == FileState::EmptyOwnerTable) return;
  // Only the two owned states get this far, which is why everything other than OwnedByA can mean
  // B.
  std::string owner = state == FileState::OwnedByA ? kUserA : kUserB;
  db.exec("INSERT INTO local_account VALUES (1, '" + owner + "', '2025-01-01T00:00:00.000Z')");
}

// A sorted set makes two listings comparable whatever order the directory is read in. Links are
// listed under their own names, and subfolders are not entered.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The rows spell out the choice: a file of the user's own that the user has claimed wins, while an
// absent or unclaimed one gives way to focus.db unless that belongs to someone else. For user A
// with an unclaimed own file, focus.db owned by A gives focus.db, but focus.db owned by B gives
// the own file.
TEST(OpenUserDatabase, ChoosesTheFileByOwner) {
  // Stands for a name that depends on the row's user, and is spelled so that it cannot equal a
  // file name or an error code in the expected column.
  const std::string own = "<the user's own file>";
  struct Case {
    FileState per_user;    // the file named after the signed-in user
    FileState shared;      // focus.db
    std::string expected;  // "focus.db", `own`, or an error code
    // Rows that leave this out run as A, so a fourth value marks the rows about the second
    // account.
    const char* user = kUserA;
  };
  const Case cases[] = {
      {FileState::Missing, FileState::Missing, "focus.db"},
      {FileState::Missing, FileState::Unclaimed, "focus.db"},
      {FileState::Missing, FileState::EmptyOwnerTable, "focus.db"},
      {FileState::Missing, FileState::OwnedByA, "focus.db"},
      {FileState::Missing, FileState::OwnedByB, own},
      {FileState::Unclaimed, FileState::Missing, "focus.db"},
      {FileState::Unclaimed, FileState::OwnedByA, "focus.db"},
      {FileState::Unclaimed, FileState::OwnedByB, own},
      {FileState::OwnedByA, FileState::OwnedByB, own},
      {FileState::OwnedByA, FileState::Missing, own},
      {FileState::OwnedByA, FileState::NotADatabase, own},  // the default file is not looked at
      {FileState::OwnedByB, FileState::Missing, "database_owner_mismatch"},
      {FileState::OwnedByB, FileState::OwnedByA, "database_owner_mismatch"},
      // The second account on the machine, and its return.
      {FileState::Missing, FileState::OwnedByA, own, kUserB},
      {FileState::OwnedByB, FileState::OwnedByA, own, kUserB},
      {FileState::Missing, FileState::OwnedByB, "focus.db", kUserB},
      {FileState::OwnedByA, FileState::Missing, "database_owner_mismatch", kUserB},
      // A file that cannot be read is never treated as free, and never replaced by the other.
      {FileState::NotADatabase, FileState::Missing, "database_open_failed"},
      {FileState::NotADatabase, FileState::OwnedByA, "database_open_failed"},
      {FileState::Missing, FileState::NotADatabase, "database_open_failed"},
      {FileState::Unclaimed, FileState::NotADatabase, "database_open_failed"},
      {FileState::Directory, FileState::Missing, "database_open_failed"},
      {FileState::Loop, FileState::Missing, "database_open_failed"},
      {FileState::Missing, FileState::Loop, "database_open_failed"},
      // Only true absence is missing: whatever else lies there is neither free nor replaced.
      {FileState::Dangling, FileState::Missing, "database_open_failed"},
      {FileState::Missing, FileState::Dangling, "database_open_failed"},
      {FileState::Unclaimed, FileState::Dangling, "database_open_failed"},
      {FileState::Socket, FileState::Missing, "database_open_failed"},
      {FileState::Missing, FileState::Socket, "database_open_failed"},
      {FileState::Missing, FileState::Directory, "database_open_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("user ") + (c.user == kUserA ? "A" : "B") + ", own file " +
                 name_of(c.per_user) + ", focus.db " + name_of(c.shared));
    DataStoreApp s;
    // Taken from the signed-in user, not from the owner in the row: with user B and OwnedByA, the
    // file carries B's name but A's claim, which is the mismatch case.
    const std::string own_name = quillet::per_user_db_name(c.user);
    make_file(s.dir() / own_name, c.per_user);
    make_file(s.dir() / "focus.db", c.shared);
    // Listed after planting and before the open, so the comparison in the failure branch sees just
    // what the open itself added or removed.
    auto before = names_in(s.dir());
    s.account().sign_in(c.user);

    auto answer = s.invoke("open_user_database");
    if (c.expected == own || c.expected == "focus.db") {
      const std::string file = c.expected == own ? own_name : "focus.db";
      ASSERT_TRUE(answer.ok) << answer.error();
      // The command answers null, so the choice has to be read from the host's state below.
      EXPECT_TRUE(answer.value.is_null());
      ASSERT_TRUE(s.active().entry.has_value());
      EXPECT_EQ(fs::path(s.active().entry->pool->path()).filename(), file);
      EXPECT_EQ(s.active().entry->user_id, c.user);
      // Backups of focus.db go without a prefix, those of a user's own file carry the user's id,
      // so copies of two accounts in one folder can be told apart.
      EXPECT_EQ(s.active().entry->backup_prefix, file == "focus.db" ? "" : c.user);
      // The active entry and the registry must hold the same pool; if they parted, statements sent
      // through the alias would reach another database than the one the entry describes.
      EXPECT_EQ(s.registry().find(quillet::kActiveDbAlias), s.active().entry->pool);
      // Opening claims nothing: the chosen file's owner is what it was.
      auto owner = quillet::read_file_owner(s.dir() / file);
      ASSERT_TRUE(owner.ok());
      FileState chosen = file == "focus.db" ? c.shared : c.per_user;
      // A missing file belongs to the unclaimed group because the open creates it without writing
      // an owner. The three ownerless states therefore read back alike, and the remaining ones
      // must still be Owned.
      EXPECT_EQ(owner.value().kind, chosen == FileState::Missing ||
                                            chosen == FileState::Unclaimed ||
                                            chosen == FileState::EmptyOwnerTable
                                        ? quillet::OwnerLookup::Kind::Unclaimed
                                        : quillet::OwnerLookup::Kind::Owned);
    } else {
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.error(), c.expected);
      EXPECT_FALSE(s.active().entry.has_value());
      EXPECT_EQ(s.registry().find(quillet::kActiveDbAlias), nullptr);
      // Covers side effects under other names too: had the open gone through the dangling link,
      // elsewhere.db would be in the second listing.
      EXPECT_EQ(names_in(s.dir()), before);  // nothing created
    }
  }
}

// The user's data is the user's alone: the folder (also one an earlier start left open), the
// database with its write-ahead files, the backups folder and its copies, read back from the disk.
TEST(OpenUserDatabase, TheFolderTheDatabaseAndItsCopiesAreReadableByTheUserAlone) {
  DataStoreApp s;
  // Starts from a folder that others may read, so the 0700 expected below can only come from the
  // open having tightened it.
  ASSERT_EQ(::chmod(s.dir().c_str(), 0755), 0);
  s.account().sign_in(kUserA);
  auto open = s.invoke("open_user_database");
  ASSERT_TRUE(open.ok) << open.error();
  // Write-ahead mode has to be on before the table is created: that write brings the -wal and -shm
  // files into being, and they remain while the pool stays open, which is when their modes are
  // read.
  ASSERT_TRUE(s.execute("PRAGMA journal_mode = WAL").ok);
  ASSERT_TRUE(s.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)").ok);
  ASSERT_TRUE(s.invoke("backup_active_database", R"({"label":"pre-v2"})").ok);
  // The copy's name contains the wall time of the backup, so this works only while the clock has
  // not moved since the command above.
  const std::string copy = "backups/focus-pre-v2-" + std::to_string(s.clock().wall_ms()) + ".db";
  struct Case {
    std::string file;
    int mode;
  };
  const Case cases[] = {
      {".", 0700},       {"focus.db", 0600}, {"focus.db-wal", 0600}, {"focus.db-shm", 0600},
      {"backups", 0700}, {copy, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Appending "." names the data folder itself, which lets the folder share the table with its
    // files.
    EXPECT_EQ(fakes::mode_of(s.dir() / c.file), c.mode);
  }
}

// What another process may plant under the database's names: nothing is opened through a link,
// nothing waits on a FIFO, another user's file is not this user's data. The open answers its
// failure and leaves what was planted, and what a link points at, as it was.
TEST(OpenUserDatabase, PlantedDatabaseFilesAreRefusedWithoutWaitingOrFollowing) {
  struct Case {
    const char* name;
    fakes::Plant what;
  };
  const Case cases[] = {
      {"focus.db", fakes::Plant::Link},       {"focus.db", fakes::Plant::Fifo},
      {"focus.db", fakes::Plant::OtherOwner}, {"focus.db-wal", fakes::Plant::Link},
      {"focus.db-wal", fakes::Plant::Fifo},   {"focus.db-journal", fakes::Plant::Fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as " + fakes::plant_name(c.what));
    DataStoreApp s;
    // The link's target lives in a folder of its own, outside the data folder, so damage to it can
    // only have come through the link.
    fakes::TempDir outside;
    make_file(outside / "victim.db", FileState::Unclaimed);
    const std::string victim = fakes::read_text(outside / "victim.db");
    if (std::string(c.name) != "focus.db") {
      // A database in write-ahead mode, whose next open reads the planted file.
      make_file(s.dir() / "focus.db", FileState::Unclaimed);
      // The journal mode is stored in the database file, so it outlasts this short connection and
      // the host's open has to deal with the -wal name.
      RawDb(s.dir() / "focus.db").exec("PRAGMA journal_mode = WAL");
    }
    if (c.what == fakes::Plant::OtherOwner) {
      make_file(s.dir() / c.name, FileState::Unclaimed);
      // Giving a file away needs root. Without it just this row is skipped, and the loop goes on
      // with the others.
      if (::geteuid() != 0) {
        std::printf("skipped: another user's file needs root to plant\n");
        continue;
      }
      ASSERT_EQ(::chown((s.dir() / c.name).c_str(), fakes::kOtherUid, fakes::kOtherUid), 0);
    } else {
      ASSERT_TRUE(fakes::plant(c.what, s.dir() / c.name, outside / "victim.db"));
    }
    s.account().sign_in(kUserA);
    // A wait on the FIFO would show as a test that hangs here, since nobody opens the other end.
    auto answer = s.invoke("open_user_database");
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), "database_open_failed");
    EXPECT_FALSE(s.active().entry.has_value());
    EXPECT_EQ(fakes::read_text(outside / "victim.db"), victim);
  }
}

TEST(OpenUserDatabase, RefusesWithoutAUsableAccountOrWithANonCanonicalId) {
  // An empty optional means nobody signed in; an empty string is a signed-in account whose id is
  // unusable, and the two get different errors. The other rows each break the accepted form in one
  // way: upper case, braces, no hyphens, a digit short, a letter beyond f, an underscore for a
  // hyphen.
  struct Case {
    std::optional<std::string> user;
    const char* expected;
  };
  const Case cases[] = {
      {std::nullopt, "not_signed_in"},
      {"0F2C6A1E-8B3D-4C5E-9F7A-1B2C3D4E5F60", "invalid_user_id"},
      {"{0f2c6a1e-8b3d-4c5e-9f7a-1b2c3d4e5f60}", "invalid_user_id"},
      {"0f2c6a1e8b3d4c5e9f7a1b2c3d4e5f60", "invalid_user_id"},
      {"0f2c6a1e-8b3d-4c5e-9f7a-1b2c3d4e5f6", "invalid_user_id"},
      {"0f2c6a1e-8b3d-4c5e-9f7a-1b2c3d4e5f6g", "invalid_user_id"},
      {"0f2c6a1e_8b3d-4c5e-9f7a-1b2c3d4e5f60", "invalid_user_id"},
      {"", "invalid_user_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.value_or("<nobody>"));
    DataStoreApp s;
    if (c.user) s.account().sign_in(*c.user);
    auto answer = s.invoke("open_user_database");
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_TRUE(names_in(s.dir()).empty());  // no file looked at or made
  }
  // Any UUID version passes.
  EXPECT_TRUE(quillet::is_lower_hyphenated_uuid("00000000-0000-0000-0000-000000000000"));
  // The third group starts with 7 and the fourth with 0, so neither the version digit nor the
  // variant digit is checked, just the layout and the lower-case hex digits.
  EXPECT_TRUE(quillet::is_lower_hyphenated_uuid("0f2c6a1e-8b3d-7c5e-0f7a-1b2c3d4e5f60"));
}

TEST(OpenUserDatabase, ASecondOpenReplacesTheFirstPool) {
  DataStoreApp s;
  s.account().sign_in(kUserA);
  ASSERT_TRUE(s.invoke("open_user_database").ok);
  // Held here so that the first pool can still be asked whether it was closed once the entry has
  // moved on to the second.
  auto first = s.active().entry->pool;
  ASSERT_TRUE(s.invoke("open_user_database").ok);
  auto second = s.active().entry->pool;
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->is_closed());
  EXPECT_FALSE(second->is_closed());
  EXPECT_EQ(s.registry().find(quillet::kActiveDbAlias), second);
  EXPECT_TRUE(s.select("SELECT 1 AS one").ok);
}

TEST(OpenUserDatabase, AFailedOpenLeavesThePreviousDatabaseOpen) {
  DataStoreApp s;
  s.account().sign_in(kUserA);
  ASSERT_TRUE(s.invoke("open_user_database").ok);
  auto pool = s.active().entry->pool;
  // focus.db now belongs to A (claimed by hand here); B's own file is broken.
  {
    // The inner block ends this hand-made connection before B's open looks at the file.
    RawDb db(s.dir() / "focus.db");
    db.exec(
        "CREATE TABLE local_account (id INTEGER PRIMARY KEY, user_id TEXT, claimed_at TEXT);"
        "INSERT INTO local_account VALUES (1, '" +
        std::string(kUserA) + "', 'x')");
  }
  make_file(s.dir() / (std::string("focus-") + kUserB + ".db"), FileState::NotADatabase);
  s.account().sign_in(kUserB);
  auto answer = s.invoke("open_user_database");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "database_open_failed");
  EXPECT_EQ(s.active().entry->pool, pool);
  // The entry still names A although B is signed in: the published database changes with a
  // successful open, not with the sign-in.
  EXPECT_EQ(s.active().entry->user_id, kUserA);
  EXPECT_EQ(s.registry().find(quillet::kActiveDbAlias), pool);
  EXPECT_FALSE(pool->is_closed());
}

TEST(OpenUserDatabase, AnOpenThatOutlivesItsAccountPublishesNothing) {
  DataStoreApp s;
  s.account().sign_in(kUserA);
  // Asked once at the start; the second question comes after the lookups and the pool.
  s.account().change_at(2, std::nullopt);
  auto answer = s.invoke("open_user_database");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "not_signed_in");
  EXPECT_FALSE(s.active().entry.has_value());
  EXPECT_EQ(s.registry().find(quillet::kActiveDbAlias), nullptr);

  // Another account signed in meanwhile is just as stale.
  s.account().sign_in(kUserA);
  s.account().change_at(2, kUserB);
  answer = s.invoke("open_user_database");
  ASSERT_FALSE(answer.ok);
  // The error is the same although B is signed in by now: the open was begun for A, and a pool
  // chosen for A must not be published to B.
  EXPECT_EQ(answer.error(), "not_signed_in");
  EXPECT_FALSE(s.active().entry.has_value());
}

TEST(OpenUserDatabase, PageStatementsCannotAttachFilesOrSwitchForeignKeysOff) {
  DataStoreApp s;
  s.account().sign_in(kUserA);
  ASSERT_TRUE(s.invoke("open_user_database").ok);
  ASSERT_TRUE(s.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)").ok);
  ASSERT_TRUE(s.execute("CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER "
                        "REFERENCES parent (id))")
                  .ok);
  struct Case {
    const char* sql;
    const char* error_part;
  };
  // Three spellings of the same switch: with an equals sign, with a schema name and in upper case,
  // and in the call form. A check on the statement's text could miss one of them.
  const Case cases[] = {
      {"ATTACH DATABASE 'other.db' AS other", "too many attached databases"},
      {"PRAGMA foreign_keys = OFF", "(code: 23) not authorized"},
      {"PRAGMA main.FOREIGN_KEYS = 0", "(code: 23) not authorized"},
      {"PRAGMA foreign_keys(false)", "(code: 23) not authorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Both ways a page can send SQL are tried. Default arguments do not apply through a pointer to
    // member, so the empty parameter list is passed by hand.
    for (auto run : {&DataStoreApp::execute, &DataStoreApp::select}) {
      auto answer = (s.*run)(c.sql, quillet::Json::array());
      ASSERT_FALSE(answer.ok);
      EXPECT_NE(answer.error().find(c.error_part), std::string::npos) << answer.error();
    }
  }
  EXPECT_FALSE(fs::exists(s.dir() / "other.db"));
  // Reading the setting is fine, and every connection still enforces foreign keys.
  auto fk = s.select("PRAGMA foreign_keys");
  ASSERT_TRUE(fk.ok);
  EXPECT_EQ(fk.value, quillet::Json::parse(R"([{"foreign_keys":1}])"));
  // The parent table is empty, so 99 refers to nothing. The 787 in the message is SQLite's
  // extended code for a foreign key failure: 19 for a constraint plus 3 * 256.
  auto orphan = s.execute("INSERT INTO child (id, parent_id) VALUES (1, 99)");
  ASSERT_FALSE(orphan.ok);
  EXPECT_EQ(orphan.error(),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

}  // namespace
