// What the page has not stored: kept in the host's memory for a page that loads again, written to
// the user's recovery file at exit, and named in a desktop notification when even that fails.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "data/kept_drafts.h"
#include "support/data_store_app.h"
#include "util/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using fakes::DataStoreApp;
using fakes::kUserA;
using fakes::kUserB;
using quillet::Json;

// Builds a draft with exactly the three fields a set may carry. The note sits inside an object
// because a draft whose content is plain text is refused, as is one with a further field.
Json draft(const std::string& key, const std::string& subject, const std::string& note) {
  return Json{{"key", key}, {"subject", subject}, {"content", Json{{"note", note}}}};
}

// Binary mode keeps the bytes as they are, so the result can be compared exactly. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every write of a new file fails as on a full disk.
class FullDisk final : public quillet::files::FileSystem {
 public:
  // The fault lasts as long as the object, so a test bounds it with a block. The destructor
  // withdraws the pointer before the object is gone.
  FullDisk() { quillet::files::set_file_system(this); }
  ~FullDisk() override { quillet::files::set_file_system(nullptr); }
  quillet::Status write_file(const fs::path& path, std::string_view) override {
    return quillet::fail_text("write " + path.string() + ": No space left on device");
  }
  quillet::Status sync(const fs::path&) override { return {}; }
  quillet::Status rename(const fs::path&, const fs::path&, bool) override { return {}; }
  quillet::Status remove(const fs::path&) override { return {}; }
  // The folder really is created, so the error an exit meets comes from the write and not from a
  // missing folder.
  quillet::Status make_dir(const fs::path& path) override {
    fs::create_directories(path);
    return {};
  }
};

class KeptDraftsTest : public testing::Test {
 protected:
  void SetUp() override { s.account().sign_in(kUserA); }
  fakes::Answer keep(const Json& drafts) {
    return s.invoke("keep_drafts", Json{{"drafts", drafts}}.dump());
  }
  // Delivers the exit event without destroying the app, so a test can look at the files, keep
  // another set and exit again.
  void exit_app() { quillet::handle_run_event(s.app(), shell::RunEvent::Exit); }
  fs::path file(const char* user = kUserA) { return quillet::recovery_file(s.dir(), user); }

  DataStoreApp s;
};

TEST_F(KeptDraftsTest, AReloadedPageGetsBackWhatItKept) {
  Json drafts = Json::array({draft("dayWrap:2026-12-14", "Your Day Wrap", "A quiet morning")});
  ASSERT_TRUE(keep(drafts).ok);
  // No exit lies between the two commands, which is what a page reload looks like to the host:
  // same process, same memory.
  auto back = s.invoke("recover_drafts");
  ASSERT_TRUE(back.ok) << back.error();
  EXPECT_EQ(back.value, drafts);
  // Nothing is on the disk until the app exits.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(KeptDraftsTest, ExitWritesTheRecoveryFileForTheUserOnlyAndTheNextStartReadsIt) {
  Json drafts = Json::array({draft("notes:week:2026-12-14", "Your notes", "Carry the block")});
  ASSERT_TRUE(keep(drafts).ok);
  exit_app();
  ASSERT_TRUE(fs::exists(file()));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask strips the file type from st_mode and leaves the permission bits: 0600 lets only the
  // owner read and write, and 0700 below lets only the owner enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Json::parse(read_file(file())), (Json{{"version", 1}, {"drafts", drafts}}));

  // The next start: memory is empty, the file answers; another user finds nothing of it.
  DataStoreApp next;
  // The second app has its own directory, so the file is carried over to the path its
  // recovery_file gives. copy_file does not create parent folders.
  fs::create_directories(next.dir() / "recovery");
  fs::copy_file(file(), quillet::recovery_file(next.dir(), kUserA));
  // B asks while A's file already lies in the folder, so the empty answer shows that the lookup
  // goes by user and not by whatever file is there.
  next.account().sign_in(kUserB);
  auto other = next.invoke("recover_drafts");
  ASSERT_TRUE(other.ok) << other.error();
  EXPECT_EQ(other.value, Json::array());
  next.account().sign_in(kUserA);
  auto back = next.invoke("recover_drafts");
  ASSERT_TRUE(back.ok) << back.error();
  EXPECT_EQ(back.value, drafts);
}

// An empty set is a statement that nothing is left to store, while no set at all says nothing.
// Only the first may delete drafts from an earlier run.
TEST_F(KeptDraftsTest, AnEmptySetRemovesTheFileAtExitButAPageThatNeverSpokeLeavesIt) {
  ASSERT_TRUE(keep(Json::array({draft("task:today", "A new task", "Call")})).ok);
  exit_app();
  ASSERT_TRUE(fs::exists(file()));

  // A start whose page never sent anything (it never got to the data) leaves the file.
  {
    DataStoreApp quiet;
    fs::create_directories(quiet.dir() / "recovery");
    fs::copy_file(file(), quillet::recovery_file(quiet.dir(), kUserA));
    quillet::handle_run_event(quiet.app(), shell::RunEvent::Exit);
    EXPECT_TRUE(fs::exists(quillet::recovery_file(quiet.dir(), kUserA)));
  }

  // The page stored everything: the file goes.
  ASSERT_TRUE(keep(Json::array()).ok);
  // The second exit of the same app: the first one wrote the file, and this one has to take it
  // away.
  exit_app();
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(KeptDraftsTest, AFullDiskAtExitRaisesANotificationNamingWhatWasLost) {
  ASSERT_TRUE(keep(Json::array({draft("dayWrap:2026-12-14", "Your Day Wrap of Monday", "x"),
                                draft("goal:new", "A new goal", "Read")}))
                  .ok);
  {
    // The disk is full for the exit alone. The set was accepted before, so the loss can only be
    // reported by the notification.
    FullDisk disk;
    exit_app();
  }
  EXPECT_FALSE(fs::exists(file()));
  const auto& shown = s.app().fake.notifier->shown;
  // Two drafts are lost but one notification is shown, and its text has to name both subjects. The
  // size is asserted first because shown[0] is read next.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Tavrin couldn't keep what you typed");
  EXPECT_NE(shown[0].second.find("Your Day Wrap of Monday"), std::string::npos) << shown[0].second;
  EXPECT_NE(shown[0].second.find("A new goal"), std::string::npos) << shown[0].second;
}

TEST_F(KeptDraftsTest, BadSetsAreRefusedAndChangeNothing) {
  Json kept = Json::array({draft("dayWrap:2026-12-14", "Your Day Wrap", "kept")});
  ASSERT_TRUE(keep(kept).ok);
  struct Case {
    const char* name;
    std::string args;
    const char* error;
  };
  Json extra = draft("k", "s", "n");
  extra["more"] = 1;
  Json long_key = draft(std::string(quillet::kMaxDraftKeyBytes + 1, 'k'), "s", "n");
  Json too_many = Json::array();
  // The bound is inclusive, so the list ends up one over the limit: with a limit of 3, i runs from
  // 0 to 3 and adds four drafts.
  for (std::size_t i = 0; i <= quillet::kMaxKeptDrafts; ++i)
    too_many.push_back(draft("k", "s", "n"));
  // The note alone is as long as the byte limit, and the key, the subject and the JSON around them
  // come on top.
  Json huge = Json::array({draft("k", "s", std::string(quillet::kMaxKeptDraftBytes, 'x'))});
  // The arguments are raw text because some cases cannot be built as a Json value: an object there
  // holds one value per key, so a repeated key has to be spelled out.
  const Case cases[] = {
      {"no drafts key", "{}", "drafts"},
      {"not a list", R"({"drafts":{}})", "invalid_drafts"},
      {"a draft that is text", R"({"drafts":["x"]})", "invalid_drafts"},
      {"content not an object", R"({"drafts":[{"key":"k","subject":"s","content":"x"}]})",
       "invalid_drafts"},
      {"empty key", R"({"drafts":[{"key":"","subject":"s","content":{}}]})", "invalid_drafts"},
      {"an unknown field", Json{{"drafts", Json::array({extra})}}.dump(), "invalid_drafts"},
      {"a key too long", Json{{"drafts", Json::array({long_key})}}.dump(), "invalid_drafts"},
      {"too many", Json{{"drafts", too_many}}.dump(), "invalid_drafts"},
      {"too large", Json{{"drafts", huge}}.dump(), "invalid_drafts"},
      {"a duplicated key", R"({"drafts":[{"key":"k","key":"j","subject":"s","content":{}}]})",
       "twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = s.invoke("keep_drafts", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
  }
  // One read after the loop covers the cases together, since a set that had been let through would
  // have taken the place of the kept one.
  EXPECT_EQ(s.invoke("recover_drafts").value, kept);

  // An empty list is a valid set, so this refusal comes from the missing account alone. Had it
  // been accepted, it would have wiped the drafts that the last check expects to find after A
  // signs in again.
  s.account().sign_out();
  auto signed_out = keep(Json::array());
  EXPECT_FALSE(signed_out.ok);
  EXPECT_EQ(signed_out.error(), "not_signed_in");
  s.account().sign_in(kUserA);
  EXPECT_EQ(s.invoke("recover_drafts").value, kept);
}

TEST_F(KeptDraftsTest, ACorruptRecoveryFileIsLeftAloneAndOffersNothing) {
  fs::create_directories(file().parent_path());
  // Three kinds of damage: JSON that breaks off, a version other than 1, and a list entry that is
  // a number instead of a draft.
  for (const char* text : {"{", R"({"version":2,"drafts":[]})", R"({"version":1,"drafts":[1]})"}) {
    SCOPED_TRACE(text);
    // Opening the stream truncates the file, so each text replaces the one before. The temporary
    // closes at the end of the statement, which puts the text on the file before the command reads
    // it.
    std::ofstream(file()) << text;
    auto back = s.invoke("recover_drafts");
    ASSERT_TRUE(back.ok) << back.error();
    EXPECT_EQ(back.value, Json::array());
    // Unreadable content is answered with an empty list, not an error, and the bytes stay as they
    // were for someone to look at.
    EXPECT_EQ(read_file(file()), text);
  }
}

TEST_F(KeptDraftsTest, AnotherAccountsPageKeepsTheFirstAccountsDraftsInItsFile) {
  Json first = Json::array({draft("task:today", "A new task", "Call")});
  ASSERT_TRUE(keep(first).ok);
  s.account().sign_in(kUserB);
  // B's empty set speaks for B only. Taken as A's, it would discard the draft that A never stored.
  ASSERT_TRUE(keep(Json::array()).ok);
  // No exit event was sent here: A's drafts must already be in A's own file once B's page has kept
  // its set.
  ASSERT_TRUE(fs::exists(file(kUserA)));
  EXPECT_EQ(Json::parse(read_file(file(kUserA)))["drafts"], first);
}

}  // namespace
