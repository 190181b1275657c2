// The session monitor and the battery saver against a real message bus: a private dbus-daemon
// that the tests point the system-bus address at, with a stand-in for logind and for
// power-profiles-daemon that emits the real services' signals and answers their properties.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/desktop_state.h"
#include "desktop/power_events.h"
#include "desktop_env.h"
#include "platform/linux/linux_services.h"

namespace {

using desktop_env::Child;
using platform::SessionSignal;
using K = SessionSignal::Kind;

// A private bus for one test, and the environment pointing the host's system-bus address at it.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_ = std::make_unique<Child>(std::vector<std::string>{
        "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"});
    if (auto line = daemon_->read_line()) address_ = *line;
    if (!address_.empty()) ::setenv("TAVRIN_DEV_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    ::unsetenv("TAVRIN_DEV_SYSTEM_BUS_ADDRESS");
    daemon_.reset();
  }
  const std::string& address() const { return address_; }
  void stop() { daemon_->end(); }

  // The stand-in services on this bus, once they own their names.
  std::unique_ptr<Child> services(std::vector<std::string> options) {
    std::vector<std::string> argv{desktop_env::test_program("quillet-test-system-services"),
                                  "--address", address_};
    argv.insert(argv.end(), options.begin(), options.end());
    auto child = std::make_unique<Child>(argv);
    auto line = child->read_line();
    EXPECT_EQ(line, "ready") << "the stand-in services did not start";
    return child;
  }

 private:
  std::unique_ptr<Child> daemon_;
  std::string address_;
};

// The logind session monitor running on its own thread, recording what it hands over.
class RunningMonitor {
 public:
  RunningMonitor() : monitor_(platform::linux_desktop::make_logind_session_monitor()) {
    thread_ = std::thread([this] {
      quillet::Status st = monitor_->run([this](const SessionSignal& s) {
        std::lock_guard lock(mutex_);
        received_.push_back(s);
        cv_.notify_all();
      });
      std::lock_guard lock(mutex_);
      result_ = st;
      ended_ = true;
      cv_.notify_all();
    });
  }
  ~RunningMonitor() {
    monitor_->stop();
    thread_.join();
  }

  // Sends "shutdown 1" (a signal of no meaning to us) until one arrives: from then on every
  // subscription is in place. Clears what was received.
  bool await_listening(Child& services) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (!services.command("shutdown 1")) return false;
      std::unique_lock lock(mutex_);
      if (cv_.wait_for(lock, std::chrono::milliseconds(100),
                       [&] { return !received_.empty() || ended_; })) {
        if (ended_) return false;
        received_.clear();
        return true;
      }
    }
    return false;
  }

  std::vector<SessionSignal> await_count(
      std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
    return received_;
  }

  // Whether run() ended by itself within the time, and with what.
  std::optional<quillet::Status> await_end(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return ended_; })) return std::nullopt;
    return result_;
  }

  platform::SessionMonitor& monitor() { return *monitor_; }

 private:
  std::shared_ptr<platform::SessionMonitor> monitor_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SessionSignal> received_;
  bool ended_ = false;
  quillet::Status result_;
};

std::vector<std::string> kinds(const std::vector<SessionSignal>& signals) {
  quillet::PowerSignalMapper mapper;
  std::vector<std::string> out;
  for (const auto& s : signals) {
    if (auto k = mapper.map(s)) out.emplace_back(quillet::power_kind_name(*k));
  }
  return out;
}

class SystemBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_env::on_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_ = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus_->address().empty()) << "the private bus did not start";
  }
  void TearDown() override { ::unsetenv("XDG_SESSION_ID"); }

  std::unique_ptr<PrivateBus> bus_;
};

TEST_F(SystemBusTest, LogindSignalsBecomePowerEvents) {
  auto logind = bus_->services({"--logind"});
  RunningMonitor running;
  ASSERT_TRUE(running.await_listening(*logind));

  for (const char* command :
       {"lock", "locked-hint 1", "other-session-lock", "sleep 1", "shutdown 1", "sleep 0",
        "sleep 0", "unlock", "locked-hint 0", "locked-hint-invalidate 1"}) {
    ASSERT_TRUE(logind->command(command)) << command;
  }
  // A change announced without its value is read back from the session; let that happen before
  // the value changes again.
  running.await_count(9);
  ASSERT_TRUE(logind->command("locked-hint-invalidate 0"));
  const std::vector<SessionSignal> expected{
      {K::Lock, false},       {K::LockedHint, true},       {K::PrepareForSleep, true},
      {K::Other, false},      {K::PrepareForSleep, false}, {K::PrepareForSleep, false},
      {K::Unlock, false},     {K::LockedHint, false},      {K::LockedHint, true},
      {K::LockedHint, false},
  };
  auto received = running.await_count(expected.size());
  EXPECT_EQ(received, expected)
      << "another session's lock is not ours; an announced change is read back";
  EXPECT_EQ(kinds(received), (std::vector<std::string>{"lock", "suspend", "resume", "resume",
                                                       "unlock", "lock", "unlock"}));
}

// A session locked before the monitor listened: the lock as it stands is handed over first, read
// from logind's flag or a screen saver, so that it is known before it ends. The screen savers are
// on the same private bus, which stands in for the session bus here.
TEST_F(SystemBusTest, TheLockAsItStandsComesBeforeAnySignal) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> before;  // commands before the monitor starts
    std::optional<bool> locked;       // none: nothing could be read
  };
  const Case cases[] = {
      {"logind's flag set", {"--logind"}, {"lock", "locked-hint 1"}, true},
      {"logind's flag clear", {"--logind"}, {}, false},
      {"logind's flag clear, a screen saver active",
       {"--logind", "--screensaver", "org.gnome.ScreenSaver"},
       {"active 1"},
       true},
      {"no session of ours, a screen saver active",
       {"--logind", "--session-lookup", "id", "--screensaver", "org.freedesktop.ScreenSaver"},
       {"active 1"},
       true},
      {"no session of ours, a screen saver idle",
       {"--logind", "--session-lookup", "id", "--screensaver", "org.freedesktop.ScreenSaver"},
       {},
       false},
      {"nothing to read", {"--logind", "--session-lookup", "id"}, {}, std::nullopt},
  };
  const char* session_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = session_bus ? session_bus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  ::unsetenv("XDG_SESSION_ID");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = bus_->services(c.options);
    for (const auto& command : c.before) ASSERT_TRUE(services->command(command)) << command;
    RunningMonitor running;
    // The first signal once it listens: the lock as it stands, or the probe's own.
    std::vector<SessionSignal> received;
    for (int attempt = 0; attempt < 100 && received.empty(); ++attempt) {
      ASSERT_TRUE(services->command("shutdown 1"));
      received = running.await_count(1, std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(received.empty()) << "the monitor never listened";
    if (c.locked) {
      EXPECT_EQ(received.front(), (SessionSignal{K::LockedAtStart, *c.locked}));
    } else {
      EXPECT_EQ(received.front().kind, K::Other);
    }
    running.monitor().stop();
  }
  if (session_bus)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(SystemBusTest, TheSessionIsFoundThroughXdgSessionIdWhenThePidHasNone) {
  auto logind = bus_->services({"--logind", "--session-lookup", "id"});
  ::setenv("XDG_SESSION_ID", "c7", 1);
  RunningMonitor running;
  ASSERT_TRUE(running.await_listening(*logind));
  ASSERT_TRUE(logind->command("lock"));
  EXPECT_EQ(running.await_count(1), (std::vector<SessionSignal>{{K::Lock, false}}));
}

TEST_F(SystemBusTest, WithoutASessionSleepAndWakeStillArrive) {
  auto logind = bus_->services({"--logind", "--session-lookup", "id"});  // and no XDG_SESSION_ID
  ::unsetenv("XDG_SESSION_ID");
  RunningMonitor running;
  ASSERT_TRUE(running.await_listening(*logind));
  for (const char* command : {"lock", "sleep 1", "sleep 0"}) ASSERT_TRUE(logind->command(command));
  EXPECT_EQ(running.await_count(2),
            (std::vector<SessionSignal>{{K::PrepareForSleep, true}, {K::PrepareForSleep, false}}));
}

TEST_F(SystemBusTest, TheMonitorEndsWhenTheBusGoesAwayOrWhenStopped) {
  {
    auto logind = bus_->services({"--logind"});
    RunningMonitor running;
    ASSERT_TRUE(running.await_listening(*logind));
    running.monitor().stop();
    auto ended = running.await_end(std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "stop() did not end run()";
    EXPECT_TRUE(ended->ok());
  }
  auto logind = bus_->services({"--logind"});
  RunningMonitor running;
  ASSERT_TRUE(running.await_listening(*logind));
  bus_->stop();
  EXPECT_TRUE(running.await_end(std::chrono::seconds(10))) << "the bus went away but run() goes on";
}

TEST(SystemBusAbsent, NoBusMeansNoEventsAndNoBatterySaver) {
  ::setenv("TAVRIN_DEV_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillet-test-bus", 1);
  RunningMonitor running;
  auto ended = running.await_end(std::chrono::seconds(10));
  ASSERT_TRUE(ended) << "run() should give up at once without a bus";
  EXPECT_FALSE(ended->ok());

  auto battery = platform::linux_desktop::make_dbus_battery_saver();
  EXPECT_FALSE(battery->active().ok());
  platform::Services services;
  services.battery_saver = battery;
  EXPECT_FALSE(quillet::read_desktop(services, ::getpid()).battery_saver);
  ::unsetenv("TAVRIN_DEV_SYSTEM_BUS_ADDRESS");
}

// The battery saver's answer once the bus has carried the change to it.
bool becomes(platform::BatterySaver& battery, bool expected) {
  return desktop_env::eventually([&] {
    auto on = battery.active();
    return on.ok() && on.value() == expected;
  });
}

TEST_F(SystemBusTest, BatterySaverFollowsThePowerProfileUnderEitherName) {
  for (const char* name : {"net.hadess.PowerProfiles", "org.freedesktop.UPower.PowerProfiles"}) {
    SCOPED_TRACE(name);
    auto profiles = bus_->services({"--power-profiles", name});
    auto battery = platform::linux_desktop::make_dbus_battery_saver();
    auto first = battery->active();
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_FALSE(first.value()) << "balanced";
    ASSERT_TRUE(profiles->command("profile power-saver"));
    EXPECT_TRUE(becomes(*battery, true));
    ASSERT_TRUE(profiles->command("profile performance"));
    EXPECT_TRUE(becomes(*battery, false));
  }
}

TEST_F(SystemBusTest, BatterySaverFollowsTheDaemonComingAndGoing) {
  auto battery = platform::linux_desktop::make_dbus_battery_saver();
  auto none = battery->active();
  ASSERT_TRUE(none.ok()) << none.error().text;
  EXPECT_FALSE(none.value()) << "no daemon yet";

  auto profiles = bus_->services({"--power-profiles", "net.hadess.PowerProfiles"});
  ASSERT_TRUE(profiles->command("profile power-saver"));
  EXPECT_TRUE(becomes(*battery, true)) << "the daemon started after the first question";

  profiles.reset();
  EXPECT_TRUE(becomes(*battery, false)) << "the daemon went away";
}

TEST_F(SystemBusTest, NoPowerProfileServiceMeansBatterySaverOff) {
  auto logind = bus_->services({"--logind"});  // a bus with other services only
  auto battery = platform::linux_desktop::make_dbus_battery_saver();
  auto on = battery->active();
  ASSERT_TRUE(on.ok()) << on.error().text;
  EXPECT_FALSE(on.value());
}

}  // namespace

// The monitor holds logind's sleep delay lock until its handler has taken the suspend, so the
// suspend is stamped before the machine sleeps; at wake it holds the next sleep again.
TEST_F(SystemBusTest, SleepWaitsUntilTheSuspendWasHandled) {
  auto logind = bus_->services({"--logind"});
  auto monitor = platform::linux_desktop::make_logind_session_monitor();
  std::mutex mutex;
  std::condition_variable cv;
  bool listening = false, suspend_seen = false, let_go = false;
  std::thread thread([&] {
    (void)monitor->run([&](const SessionSignal& s) {
      std::unique_lock lock(mutex);
      listening = true;
      cv.notify_all();
      if (s.kind == K::PrepareForSleep && s.value) {
        suspend_seen = true;
        cv.notify_all();
        cv.wait(lock, [&] { return let_go; });
      }
    });
  });
  auto wait_for = [&](bool& flag) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return flag; });
  };
  // Once a signal arrives, every subscription and the lock are in place.
  ASSERT_TRUE(desktop_env::eventually([&] {
    logind->command("shutdown 1");
    std::lock_guard lock(mutex);
    return listening;
  }));
  ASSERT_TRUE(logind->write_line("inhibitors"));
  EXPECT_EQ(logind->read_line(), "inhibitors 1");

  ASSERT_TRUE(logind->write_line("sleep 1"));
  ASSERT_TRUE(wait_for(suspend_seen));
  EXPECT_EQ(logind->read_line(std::chrono::milliseconds(300)), std::nullopt)
      << "the machine slept while the suspend was being handled";
  {
    std::lock_guard lock(mutex);
    let_go = true;
  }
  cv.notify_all();
  EXPECT_EQ(logind->read_line(), "ok") << "released at once, not at logind's time limit";
  ASSERT_TRUE(logind->write_line("inhibitors"));
  EXPECT_EQ(logind->read_line(), "inhibitors 0");

  ASSERT_TRUE(logind->command("sleep 0"));
  EXPECT_TRUE(desktop_env::eventually([&] {
    logind->write_line("inhibitors");
    return logind->read_line() == "inhibitors 1";
  }));
  monitor->stop();
  thread.join();
}

// A wake must not wait on logind. At a wake the monitor asks for the next sleep delay lock; while
// logind is slow to answer (busy with the wake itself), the signals after the wake still reach
// the handler, and once the answer comes the lock is held for the next suspend.
TEST_F(SystemBusTest, AWakeDoesNotWaitForTheNextSleepLock) {
  auto logind = bus_->services({"--logind"});
  RunningMonitor running;
  ASSERT_TRUE(running.await_listening(*logind));
  ASSERT_TRUE(logind->command("sleep 1")) << "the suspend was not handed over";
  ASSERT_TRUE(logind->command("hold-inhibit 1"));
  ASSERT_TRUE(logind->command("sleep 0"));
  ASSERT_TRUE(logind->command("lock"));
  EXPECT_EQ(kinds(running.await_count(3)), (std::vector<std::string>{"suspend", "resume", "lock"}));

  ASSERT_TRUE(logind->command("hold-inhibit 0"));
  EXPECT_TRUE(desktop_env::eventually([&] {
    logind->write_line("inhibitors");
    return logind->read_line() == "inhibitors 1";
  })) << "after a late answer at the wake the next suspend is not held back";
}
