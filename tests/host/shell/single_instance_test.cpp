// The single-instance guard against what other local processes do: files planted under the
// names of its locks, a fresh data home, and peers that connect to its socket and idle or trickle.

#include "shell/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fakes::TempDir;

constexpr const char* kId = "app.tavrinapp.desktop";
// How long a test waits for what must come at once before it calls it lost.
constexpr auto kPatience = std::chrono::seconds(10);

bool locked_by_someone(const fs::path& lock) {
  int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// The first start in a fresh data home (its folder and parents missing) takes the data lock like
// any other, in a folder of the user's alone.
TEST(SingleInstanceData, AFreshDataHomeIsMadePrivateAndLocked) {
  TempDir run, home;
  const fs::path data = home / "new-home" / "share" / kId;
  auto first = shell::SingleInstance::acquire(run.path().string(), kId, {}, data.string());
  ASSERT_TRUE(first.ok()) << first.error().text;
  ASSERT_EQ(first.value()->role(), shell::SingleInstance::Role::Primary);
  EXPECT_TRUE(locked_by_someone(data / "instance.lock"));
  EXPECT_EQ(fakes::mode_of(data), 0700);
  EXPECT_EQ(fakes::mode_of(data / "instance.lock"), 0600);

  // So a start with another runtime folder hands over instead of running beside it.
  TempDir other_run;
  std::promise<std::vector<std::string>> got;
  first.value()->listen([&](std::vector<std::string> args, std::string) { got.set_value(args); });
  auto second =
      shell::SingleInstance::acquire(other_run.path().string(), kId, {"--again"}, data.string());
  ASSERT_TRUE(second.ok()) << second.error().text;
  EXPECT_EQ(second.value()->role(), shell::SingleInstance::Role::Secondary);
  auto handed = got.get_future();
  ASSERT_EQ(handed.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(handed.get(), std::vector<std::string>{"--again"});
}

// Both locks are the app's own files: a link, a FIFO or another user's file under their names
// stops the start with a word, and nothing is written through a link.
TEST(SingleInstanceFiles, PlantedLockFilesAreRefusedAndNothingIsWrittenThroughThem) {
  struct Case {
    bool in_data_folder;  // instance.lock in the data folder, else <id>.lock in the runtime folder
    fakes::Plant what;
  };
  const Case cases[] = {
      {true, fakes::Plant::Link},  {true, fakes::Plant::Fifo},  {true, fakes::Plant::OtherOwner},
      {false, fakes::Plant::Link}, {false, fakes::Plant::Fifo}, {false, fakes::Plant::OtherOwner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in_data_folder ? "instance.lock" : "the runtime lock") + " as " +
                 fakes::plant_name(c.what));
    TempDir run, data, outside;
    ::chmod(run.path().c_str(), 0700);
    const fs::path victim = outside / "victim";
    std::ofstream(victim) << "untouched";
    const fs::path lock =
        c.in_data_folder ? data / "instance.lock" : run / (std::string(kId) + ".lock");
    if (!fakes::plant(c.what, lock, victim, "x")) {
      std::printf("skipped: %s cannot be planted by this user\n", fakes::plant_name(c.what));
      continue;
    }
    auto guard = shell::SingleInstance::acquire(run.path().string(), kId, {}, data.path().string());
    EXPECT_FALSE(guard.ok());
    if (!guard.ok()) {
      EXPECT_NE(guard.error().text.find(lock.string()), std::string::npos) << guard.error().text;
    }
    EXPECT_EQ(fakes::read_text(victim), "untouched");
    EXPECT_FALSE(fs::exists(run / (std::string(kId) + ".sock")));
  }
}

// Local peers that connect and say nothing, or trickle a byte now and then, are served side by
// side with a limit each: a second launch still reaches the running instance at once.
TEST(SingleInstanceListener, IdleAndTricklingPeersDoNotHoldOffASecondLaunch) {
  TempDir run;
  ::chmod(run.path().c_str(), 0700);
  auto first = shell::SingleInstance::acquire(run.path().string(), kId, {});
  ASSERT_TRUE(first.ok()) << first.error().text;
  std::promise<std::vector<std::string>> got;
  std::atomic<bool> handed{false};
  first.value()->listen([&](std::vector<std::string> args, std::string) {
    if (!handed.exchange(true)) got.set_value(args);
  });

  // Without waiting: a listener that takes no connection leaves the later ones unconnected.
  auto connect_peer = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, first.value()->socket_path().c_str(), sizeof addr.sun_path - 1);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
  };
  std::vector<int> peers;
  int trickler = connect_peer();
  peers.push_back(trickler);
  for (int i = 0; i < 24; ++i) peers.push_back(connect_peer());
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    // Load, not a wait: a byte every so often until the test ends, never the end of a hand-over.
    while (!stop) {
      (void)!::send(trickler, "x", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  auto second = shell::SingleInstance::acquire(run.path().string(), kId, {"--second"});
  ASSERT_TRUE(second.ok()) << second.error().text;
  EXPECT_EQ(second.value()->role(), shell::SingleInstance::Role::Secondary);
  auto handed_over = got.get_future();
  EXPECT_EQ(handed_over.wait_for(kPatience), std::future_status::ready);
  if (handed_over.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    EXPECT_EQ(handed_over.get(), std::vector<std::string>{"--second"});
  }
  stop = true;
  trickle.join();
  for (int fd : peers) ::close(fd);
}

// Without a runtime folder the socket goes into the user's own data folder, made private, never
// to a name in the shared temporary folder that another user could make first.
TEST(SingleInstanceFolder, TheRuntimeFolderIsTheUsersOwn) {
  TempDir home;
  const std::string data = (home / "share" / kId).string();
  struct Case {
    const char* xdg_runtime_dir;
    std::string data_dir;
    std::string expected;  // empty: an error
  };
  const Case cases[] = {
      {"/run/user/1000", data, "/run/user/1000"},
      {nullptr, data, data + "/run"},
      {"", data, data + "/run"},
      {"relative/run", data, data + "/run"},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg_runtime_dir ? c.xdg_runtime_dir : "<unset>");
    auto dir = shell::SingleInstance::default_dir(c.xdg_runtime_dir, c.data_dir);
    if (c.expected.empty()) {
      EXPECT_FALSE(dir.ok());
      continue;
    }
    ASSERT_TRUE(dir.ok()) << dir.error().text;
    EXPECT_EQ(dir.value(), c.expected);
    if (c.expected.starts_with(data)) {
      EXPECT_EQ(fakes::mode_of(c.expected), 0700);
    }
  }
  // A folder there that is another user's is refused, not used.
  if (::geteuid() == 0) {
    TempDir other;
    const fs::path taken = other / "run";
    fs::create_directories(taken);
    ASSERT_EQ(::chown(taken.c_str(), fakes::kOtherUid, fakes::kOtherUid), 0);
    EXPECT_FALSE(shell::SingleInstance::default_dir(nullptr, other.path().string()).ok());
  }
}

}  // namespace
