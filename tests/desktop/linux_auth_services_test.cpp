// The Linux services behind the account session, for real: the Secret Service through libsecret
// against a private D-Bus with gnome-keyring unlocked by the test, the $BROWSER opener with small
// recorder programs, and the system description.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "platform/linux/linux_services.h"
#include "support/child_process.h"
#include "util/encoding.h"

namespace {

namespace fs = std::filesystem;
using platform::CredentialError;
using platform::CredentialStore;

using Child = fakes::ChildProcess;
using fakes::program_on_path;

// A private session bus whose only services are the ones the test starts itself.
class PrivateKeyring : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. If a program is absent it returns before it
  // creates anything, so dir_ stays empty and the teardown has nothing to remove. SetUp then skips
  // every test.
  static void SetUpTestSuite() {
    for (const char* p : {"dbus-daemon", "gnome-keyring-daemon", "gdbus"}) {
      // The comma goes in only when a name is already there: with dbus-daemon and gdbus absent the
      // text becomes "dbus-daemon, gdbus".
      if (!program_on_path(p)) missing_ += std::string(missing_.empty() ? "" : ", ") + p;
    }
    if (!missing_.empty()) return;
    // The random part of the name gives each process a folder of its own, so runs side by side do
    // not share a keyring or a bus socket.
    dir_ = fs::temp_directory_path() / ("quillet-keyring-" + quillet::uuid_v4());
    for (const char* sub : {"home", "data", "config", "run"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // The stream is a temporary that closes at the end of this statement, so the configuration is
    // whole on disk before dbus-daemon reads it. The bus picks its own socket name inside "run",
    // which is why its address has to be read back.
    std::ofstream(dir_ / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:dir=" << (dir_ / "run").string()
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
    // With --nofork the daemon stays the very process that was spawned, so bus_ stands for the
    // running bus. It prints its address on descriptor 1, the output that read_line() takes.
    bus_ = new Child({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                      "--print-address=1"},
                     {.pipe_stdin = false});
    // No line at all becomes an empty address, which SetUp reports as a failure. The variable is
    // set in this process because the stores under test run here and find the bus through it.
    address_ = bus_->read_line().value_or("");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  // The order matters: the keyring is a client of the bus, and both use files in dir_, so the
  // folder goes last. Deleting a null pointer does nothing, which covers a run where no test
  // started the keyring.
  static void TearDownTestSuite() {
    delete keyring_;
    delete bus_;
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // A skip or a fatal failure here keeps the test body from running, so the bodies may count on a
  // bus with an address.
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "needs " << missing_;
    ASSERT_FALSE(address_.empty()) << "dbus-daemon gave no address";
  }

  // Starts gnome-keyring with a new login keyring unlocked by a password on its standard input,
  // and waits until it owns the Secret Service name.
  static void start_keyring() {
    // One daemon serves all the tests of a process, so entries written by one test are still there
    // for the next. Each test therefore uses targets of its own.
    if (keyring_) return;
    // These folders all lie inside dir_, so the new login keyring is made there and goes away with
    // it.
    std::map<std::string, std::string> env = {{"HOME", (dir_ / "home").string()},
                                              {"XDG_DATA_HOME", (dir_ / "data").string()},
                                              {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                              {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                              {"DBUS_SESSION_BUS_ADDRESS", address_}};
    keyring_ = new Child(
        {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, {.env = env});
    // The daemon takes the password up to the end of its input, so closing the pipe is what lets
    // it go on. A newline would count as part of the password, hence none is sent.
    keyring_->write("test-password");
    keyring_->close_stdin();
    // Owning the name comes some time after the process starts. Without this wait, which ends with
    // a non-zero status after 20 seconds, the first store call could find no service and fail as
    // Unavailable.
    Child wait({"gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"},
               {.env = env, .pipe_stdin = false, .capture_stdout = false});
    ASSERT_EQ(wait.wait(), 0) << "gnome-keyring did not take the Secret Service name";
  }

  // State of the whole suite, not of one test: gtest makes a new fixture object for each test, and
  // only static members carry over.
  static inline std::string missing_;
  static inline fs::path dir_;
  static inline std::string address_;
  // Both are owned here and deleted in TearDownTestSuite. A null keyring_ means that
  // start_keyring() has not yet made one.
  static inline Child* bus_ = nullptr;
  static inline Child* keyring_ = nullptr;
};

// The last two parts are fixed, so two keys differ exactly when their targets do. value() relies
// on the target being valid; refused keys are tested through make_key itself.
platform::CredentialKey key(const std::string& target) {
  return CredentialStore::make_key(target, "tavrin", "refresh-session").value();
}

// Runs before start_keyring(): first in a whole-binary run, and in a process of its own under
// ctest.
TEST_F(PrivateKeyring, WithoutAKeyringEveryOperationFailsAsUnavailable) {
  // The bus is up and reachable, but nobody owns the Secret Service name. The configuration lists
  // no service folder either, so the bus cannot start a keyring on demand.
  auto store = platform::linux_desktop::make_secret_service_store();
  auto k = key("app.tavrinapp.desktop/https://accounts.invalid");
  auto read = store->read(k);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, CredentialError::Kind::Unavailable);
  auto write = store->write(k, "secret");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().kind, CredentialError::Kind::Unavailable);
  EXPECT_FALSE(store->remove(k).ok());
}

TEST_F(PrivateKeyring, StoresReplacesReadsAndRemovesOneSecretPerKey) {
  start_keyring();
  auto store = platform::linux_desktop::make_secret_service_store();
  auto a = key("app.tavrinapp.desktop/https://a.example");
  auto b = key("app.tavrinapp.desktop/https://b.example");

  // The service answers but holds no such entry. That has to be told apart from Unavailable, where
  // there is no service to ask.
  auto missing = store->read(a);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, CredentialError::Kind::NotFound);

  // Quotes, braces and a letter that takes two bytes in UTF-8 show that the text comes back byte
  // for byte.
  const std::string session =
      R"({"version":1,"refresh_token":"trt_x","refresh_expires_at":1,"user_id":"ü"})";
  // The second write to the same key must replace the first, and the write to b must not disturb
  // a.
  ASSERT_TRUE(store->write(a, "first").ok());
  ASSERT_TRUE(store->write(a, session).ok());
  ASSERT_TRUE(store->write(b, "other").ok());
  EXPECT_EQ(store->read(a).value(), session);
  EXPECT_EQ(store->read(b).value(), "other");

  // The value tells whether there was an entry to remove: true the first time, false the second,
  // with both calls succeeding.
  EXPECT_TRUE(store->remove(a).value());
  EXPECT_FALSE(store->remove(a).value());  // already gone: not an error
  EXPECT_EQ(store->read(a).error().kind, CredentialError::Kind::NotFound);
  EXPECT_EQ(store->read(b).value(), "other");
}

TEST_F(PrivateKeyring, ASecretLargerThanAnEntryHoldsFailsAndKeepsTheEntryWhole) {
  start_keyring();
  auto store = platform::linux_desktop::make_secret_service_store();
  auto k = key("app.tavrinapp.desktop/https://size.example");
  // Exactly the limit is still accepted; the next write, one byte longer, is the first size
  // refused.
  const std::string largest(CredentialStore::kMaxSecretBytes, 'x');
  ASSERT_TRUE(store->write(k, largest).ok());
  EXPECT_EQ(store->read(k).value(), largest);

  auto too_large = store->write(k, largest + "y");
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().kind, CredentialError::Kind::TooLarge);
  // A refused write must leave the earlier value readable in full, neither cut short nor removed.
  EXPECT_EQ(store->read(k).value(), largest);

  // The explicit length keeps the zero byte and what follows it; built from the literal alone, the
  // string would end after "a".
  auto not_text = store->write(k, std::string("a\0b", 3));
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().kind, CredentialError::Kind::InvalidSecret);
  EXPECT_EQ(store->read(k).value(), largest);
}

TEST(CredentialKey, MustBeNonEmptyText) {
  EXPECT_TRUE(CredentialStore::make_key("t", "s", "u").ok());
  // The rows are an empty target, an empty second part, a third part ending in a zero byte, and a
  // target with the byte 0xFF, which cannot occur in UTF-8. The first row names the tuple type so
  // that the others can be plain brace lists.
  for (auto [t, s, u] : {std::tuple<std::string, std::string, std::string>{"", "s", "u"},
                         {"t", "", "u"},
                         {"t", "s", std::string("u\0", 2)},
                         {"t\xFF", "s", "u"}}) {
    auto k = CredentialStore::make_key(t, s, u);
    ASSERT_FALSE(k.ok());
    EXPECT_EQ(k.error().kind, CredentialError::Kind::InvalidKey);
  }
}

// ---- the browser opener -------------------------------------------------------------------------

class BrowserOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillet-browser-" + quillet::uuid_v4());
    fs::create_directories(dir_);
    // The value is copied, since a later setenv may invalidate the pointer. An unset variable
    // leaves the optional empty, so that TearDown can unset it again instead of setting it to an
    // empty text.
    if (const char* b = std::getenv("BROWSER")) old_browser_ = b;
  }
  void TearDown() override {
    if (old_browser_) {
      ::setenv("BROWSER", old_browser_->c_str(), 1);
    } else {
      ::unsetenv("BROWSER");
    }
    fs::remove_all(dir_);
  }
  // A program that writes its arguments, one per line, to `out`.
  std::string recorder(const std::string& name) {
    auto path = dir_ / name;
    // The script writes to a ".tmp" file and then renames it within the same folder. The ".out"
    // name therefore appears only with its content complete, which recorded() relies on when it
    // merely waits for the file to exist.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                        << (dir_ / (name + ".out")).string() << ".tmp\"\nmv \""
                        << (dir_ / (name + ".out")).string() << ".tmp\" \""
                        << (dir_ / (name + ".out")).string() << "\"\n";
    // A file made by a stream has no execute permission, and without it the opener could not start
    // the script.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  // The recorded arguments, once the program has written them.
  std::vector<std::string> recorded(const std::string& name) {
    auto out = dir_ / (name + ".out");
    // Waits at most 2000 × 10 ms, some 20 seconds. If the file does not come, the stream fails to
    // open and the result is empty, so the comparison in the test fails instead of hanging.
    for (int i = 0; i < 2000 && !fs::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  fs::path dir_;
  std::optional<std::string> old_browser_;
};

// Each "&" would end a command in a shell, and the "%3A" and "%2F" escapes would be damaged if the
// address were itself expanded like a command.
const std::string kUrl =
    "https://127.0.0.1:4000/v1/auth/google/"
    "start?code_challenge=a&state=b&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback";

TEST_F(BrowserOpener, StartsTheBrowserCommandWithTheAddressAsOneArgumentWithoutAShell) {
  ::setenv("BROWSER", (recorder("rec") + " --new-window").c_str(), 1);
  auto opener = platform::linux_desktop::make_linux_browser_opener();
  ASSERT_TRUE(opener->open(kUrl).ok());
  // The command has no %s, so the address comes after its own arguments.
  EXPECT_EQ(recorded("rec"), (std::vector<std::string>{"--new-window", kUrl}));
}

TEST_F(BrowserOpener, TriesEachListedCommandUntilOneStarts) {
  ::setenv("BROWSER", ("/nonexistent/browser:" + recorder("second") + " --url=%s").c_str(), 1);
  auto opener = platform::linux_desktop::make_linux_browser_opener();
  ASSERT_TRUE(opener->open(kUrl).ok());
  // The first command of the colon-separated list does not exist, so the second is used. Its %s is
  // replaced inside the argument, and the address is not added a second time.
  EXPECT_EQ(recorded("second"), (std::vector<std::string>{"--url=" + kUrl}));
}

TEST_F(BrowserOpener, FailsWhenNoBrowserStartsOrTheAddressIsNotAWebAddress) {
  ::setenv("BROWSER", "/nonexistent/one:/nonexistent/two", 1);
  auto opener = platform::linux_desktop::make_linux_browser_opener();
  EXPECT_FALSE(opener->open(kUrl).ok());

  ::setenv("BROWSER", recorder("never").c_str(), 1);
  for (const char* bad :
       {"file:///etc/passwd", "javascript:alert(1)", "https://", "not a url", "ftp://x.example/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(opener->open(bad).ok());
  }
  EXPECT_FALSE(fs::exists(dir_ / "never.out"));
}

TEST(BrowserCommandArgv, SplitsAtWhiteSpaceAndPlacesTheAddress) {
  using platform::linux_desktop::browser_command_argv;
  EXPECT_EQ(browser_command_argv("firefox", "U"), (std::vector<std::string>{"firefox", "U"}));
  // Runs of white space count as one separator, and those at the ends make no empty arguments.
  EXPECT_EQ(browser_command_argv("  b  -x  ", "U"), (std::vector<std::string>{"b", "-x", "U"}));
  // "%%" stands for one percent sign, so "100%%" becomes "100%".
  EXPECT_EQ(browser_command_argv("b --u=%s --p=100%%", "U"),
            (std::vector<std::string>{"b", "--u=U", "--p=100%"}));
  // Quotes, semicolons and "$(id)" are plain characters here, because no shell reads the command.
  EXPECT_EQ(browser_command_argv("b ';' '$(id)'", "U;x"),
            (std::vector<std::string>{"b", "';'", "'$(id)'", "U;x"}));
  // Without a program name the result is empty; the address alone must not become the program to
  // run.
  EXPECT_TRUE(browser_command_argv("   ", "U").empty());
}

// ---- the system description -------------------------------------------------------------------

TEST(SystemInfo, AnswersTheHostNameTheReleaseAndTheXdgDataFolder) {
  auto info = platform::linux_desktop::make_linux_system_info();
  // A name that is cut short may come without its end mark. Passing one byte less than the zeroed
  // buffer holds keeps a zero at the end.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(info->host_name(), std::string(host));
  if (fs::exists("/etc/os-release") || fs::exists("/usr/lib/os-release")) {
    EXPECT_TRUE(info->os_release());
  }

  // Both values are saved before the first change and put back at the end, since the environment
  // is shared by all tests of the process.
  std::optional<std::string> old_data, old_home;
  if (const char* v = std::getenv("XDG_DATA_HOME")) old_data = v;
  if (const char* v = std::getenv("HOME")) old_home = v;
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  // The object was made before the variables changed, so this answer has to come from the
  // environment as it is at the call.
  EXPECT_EQ(info->data_home(), "/srv/data");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // a relative value is ignored
  EXPECT_EQ(info->data_home(), "/home/tester/.local/share");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(info->data_home(), "/home/tester/.local/share");
  old_data ? ::setenv("XDG_DATA_HOME", old_data->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  old_home ? ::setenv("HOME", old_home->c_str(), 1) : ::unsetenv("HOME");
}

// The room is that of the nearest folder that exists, so a data folder not made yet (a first
// start) is judged by the disk it will be made on.
TEST(SystemInfo, AnswersTheRoomLeftOnTheDiskOfAPathOrItsNearestFolder) {
  auto info = platform::linux_desktop::make_linux_system_info();
  const fs::path dir = fs::temp_directory_path() / ("quillet-room-" + quillet::uuid_v4());
  fs::create_directories(dir);
  std::ofstream(dir / "file") << "x";
  const auto room = fs::space(dir).available;
  // Other programs write to the same disk meanwhile: near is enough.
  const auto near = [room](std::optional<std::uint64_t> v) {
    // Near means within 64 MiB on either side. The margin is added to both values and not
    // subtracted, because an unsigned difference would wrap on a disk with less room than that.
    return v && *v + (64u << 20) > room && *v < room + (64u << 20);
  };
  struct Case {
    const char* name;
    std::string path;
    std::function<bool(std::optional<std::uint64_t>)> expected;
  };
  // Zero and no value are different answers. /proc exists and has no room, which gives 0, whereas
  // a path that leads through a regular file can never be made, which gives none.
  const Case cases[] = {
      {"a folder", dir.string(), near},
      {"a file not made yet", (dir / "installation.json").string(), near},
      {"folders not made yet", (dir / "a" / "b" / "c.db").string(), near},
      {"a file system without room", "/proc", [](auto v) { return v == 0u; }},
      {"below one, not made yet", "/proc/no-such-folder/x", [](auto v) { return v == 0u; }},
      {"through a file", (dir / "file" / "x").string(), [](auto v) { return !v; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = info->available_bytes(c.path);
    EXPECT_TRUE(c.expected(answer))
        << (answer ? std::to_string(*answer) : "none") << " of " << room;
  }
  fs::remove_all(dir);
}

}  // namespace
