// The desktop signals without a desktop: the full-screen decision and the battery saver as tables,
// the change-only emission, the poll loop on a fake clock, the mapping of session signals to
// power events on a scripted session monitor, and sleeps told by the session manager and by the
// boot-time clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "app/shared_state.h"
#include "desktop/desktop_state.h"
#include "desktop/power_events.h"
#include "desktop/sleep_watch.h"
#include "support/fake_app.h"

namespace {

using namespace std::chrono_literals;
using fakes::FakeApp;
using fakes::FakePlatform;
using platform::ActiveWindow;
using platform::DesktopSample;
using platform::Rect;
using platform::SessionSignal;
using quillet::FullscreenState;
using quillet::Json;
using quillet::MonitorRect;

// The process id the tests pass as the host's own. It differs from the 777 that window_in_front
// gives by default, so an ordinary sample counts as somebody else's window.
constexpr std::int64_t kOwnPid = 4242;
// Two equal monitors side by side: the left one covers columns 0 to 1919, the right one starts at
// 1920. The numbers exist twice because samples carry Rect and decisions answer MonitorRect, and
// the two sets must stay equal.
constexpr Rect kLeft{0, 0, 1920, 1080};
constexpr Rect kRight{1920, 0, 1920, 1080};
constexpr MonitorRect kLeftM{0, 0, 1920, 1080};
constexpr MonitorRect kRightM{1920, 0, 1920, 1080};

// The defaults describe a foreign window that is neither maximised nor in the full-screen state,
// so a case names only what makes it special. The left monitor is listed first, and the tests rely
// on both being present.
DesktopSample window_in_front(Rect frame, bool maximized = false, bool fullscreen_state = false,
                              std::optional<std::int64_t> pid = 777) {
  ActiveWindow w;
  w.pid = pid;
  w.frame = frame;
  w.maximized = maximized;
  w.fullscreen = fullscreen_state;
  return DesktopSample{w, {kLeft, kRight}};
}

FullscreenState on(MonitorRect m) {
  return {true, m};
}
const FullscreenState kOff{};

// Runs the whole decision on one sample: whether the window counts as busy and what the window in
// front looks like both come from the same moment, with the host's own windows told apart by
// kOwnPid.
FullscreenState decide(const DesktopSample& s) {
  return quillet::decide_fullscreen(quillet::notification_busy(s),
                                    quillet::probe_foreground_window(s, kOwnPid));
}

TEST(FullscreenDecision, FromTheWindowInFront) {
  struct Case {
    const char* name;
    DesktopSample sample;
    FullscreenState expected;
  };
  // The first two samples start as a busy, monitor-sized window, which would be full screen on the
  // right monitor, and then lose that through a single change: being the desktop, or having no
  // frame any more. The third is borderless and not busy, and fails for want of a monitor to
  // cover.
  DesktopSample desktop = window_in_front(kRight, false, true);
  desktop.active->desktop = true;
  DesktopSample vanished = window_in_front(kRight, false, true);
  vanished.active->frame.reset();
  DesktopSample no_monitors = window_in_front(kRight);
  no_monitors.monitors.clear();
  // Without the busy state a window must cover the monitor on all four sides and not be maximised.
  // A frame of {1921, 0, 1919, 1080} still ends at 3840 but leaves column 1920 bare, so it is off;
  // {1900, -20, 1960, 1120} spans 1900 to 3860 and -20 to 1100 and is on. The huge window's right
  // edge, 1920 + INT32_MAX, does not fit 32 bits and would turn negative if it were added there.
  const Case cases[] = {
      {"borderless, exactly the monitor, not maximised", window_in_front(kRight), on(kRightM)},
      {"maximised, same size, not busy", window_in_front(kRight, true), kOff},
      {"maximised, same size, busy", window_in_front(kRight, true, true), on(kRightM)},
      {"one pixel short on the left", window_in_front({1921, 0, 1919, 1080}), kOff},
      {"one pixel short at the top", window_in_front({1920, 1, 1920, 1079}), kOff},
      {"one pixel short on the right", window_in_front({1920, 0, 1919, 1080}), kOff},
      {"one pixel short at the bottom", window_in_front({1920, 0, 1920, 1079}), kOff},
      {"larger than the monitor on every side", window_in_front({1900, -20, 1960, 1120}),
       on(kRightM)},
      {"busy with a small window", window_in_front({100, 100, 640, 480}, false, true), on(kLeftM)},
      {"a small window, not busy", window_in_front({100, 100, 640, 480}), kOff},
      {"the desktop in front, busy", desktop, kOff},
      {"our own window, monitor-sized and busy", window_in_front(kRight, false, true, kOwnPid),
       kOff},
      {"no window in front", DesktopSample{std::nullopt, {kLeft, kRight}}, kOff},
      {"the window went away while asked", vanished, kOff},
      {"no monitor known", no_monitors, kOff},
      {"a window that names no process", window_in_front(kLeft, false, false, std::nullopt),
       on(kLeftM)},
      {"a huge window's right edge does not wrap", window_in_front({1920, 0, INT32_MAX, 1080}),
       on(kRightM)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FullscreenState got = decide(c.sample);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(got.fullscreen, got.monitor.has_value())
        << "the monitor is set exactly when full screen";
  }
}

// The largest overlap wins. A window from 1000 to 2000 has 920 columns on the left and 80 on the
// right, so left; one from 1800 to 2800 has 120 and 880, so right; one from 1820 to 2020 has 100
// on both, and the order of the list decides. Without any overlap the distance counts, and an
// empty list gives no monitor.
TEST(FullscreenDecision, NearestMonitor) {
  struct Case {
    const char* name;
    MonitorRect window;
    std::vector<MonitorRect> monitors;
    std::optional<MonitorRect> expected;
  };
  const Case cases[] = {
      {"wholly on the right", {2000, 100, 800, 600}, {kLeftM, kRightM}, kRightM},
      {"spanning, mostly left", {1000, 0, 1000, 500}, {kLeftM, kRightM}, kLeftM},
      {"spanning, mostly right", {1800, 0, 1000, 500}, {kLeftM, kRightM}, kRightM},
      {"an even split goes to the first listed", {1820, 0, 200, 100}, {kLeftM, kRightM}, kLeftM},
      {"off every monitor: the closest", {4000, 2000, 10, 10}, {kLeftM, kRightM}, kRightM},
      {"off every monitor, on the left", {-500, 100, 10, 10}, {kLeftM, kRightM}, kLeftM},
      {"no monitors", {0, 0, 10, 10}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quillet::nearest_monitor(c.window, c.monitors), c.expected);
  }
}

// A probe whose backend throws: the pass must still give the conservative value.
class ThrowingProbe final : public platform::ForegroundProbe {
 public:
  DesktopSample sample() override { throw std::runtime_error("display gone"); }
};

// Services are broken one at a time, and the healthy one must keep its real value. Both are set to
// a state that differs from the conservative one, so a false or an off in a reading can be traced
// to the failure.
TEST(ReadDesktop, FailingServicesGiveTheConservativeValues) {
  auto probe = std::make_shared<fakes::FakeForegroundProbe>();
  probe->set(window_in_front(kRight, false, true));
  auto battery = std::make_shared<fakes::FakeBatterySaver>();
  battery->set(true);

  platform::Services services;
  EXPECT_EQ(quillet::read_desktop(services, kOwnPid), quillet::DesktopReading{})
      << "no services at all";

  services.foreground = probe;
  services.battery_saver = battery;
  EXPECT_EQ(quillet::read_desktop(services, kOwnPid), (quillet::DesktopReading{on(kRightM), true}));

  // Only the battery part falls back to false; the full-screen part of the same reading is
  // unaffected.
  battery->fail("org.freedesktop.DBus.Error.NoReply");
  EXPECT_EQ(quillet::read_desktop(services, kOwnPid),
            (quillet::DesktopReading{on(kRightM), false}));

  services.foreground = std::make_shared<ThrowingProbe>();
  // Clearing the failure brings back the true set earlier, so this reading shows the reverse
  // split: the probe throws and full screen is off, the battery saver is still read.
  battery->fail(std::nullopt);
  EXPECT_EQ(quillet::read_desktop(services, kOwnPid), (quillet::DesktopReading{kOff, true}));
}

// ---- change-only emission ------------------------------------------------------------------

class DesktopStateTest : public ::testing::Test {
 protected:
  // The shared state must be registered before the first update or command, since both work on the
  // copy stored there. The app is a member and is therefore complete when this body runs.
  DesktopStateTest() { quillet::register_shared_state(app.state()); }

  // Emitted desktop events as "event payload" lines.
  std::vector<std::string> events() {
    // Reading also clears the record, so a call returns what was sent since the previous one.
    std::vector<std::string> out;
    for (const auto& e : app.emitted())
      out.push_back(e.target + " " + e.event + " " + e.payload.dump());
    app.clear_emitted();
    return out;
  }

  FakeApp app;
};

// The steps share one app, so each is judged against the values the step before it left behind;
// their order is part of the test.
TEST_F(DesktopStateTest, EmitsOnlyChangesFullScreenFirst) {
  struct Step {
    const char* name;
    FullscreenState fullscreen;
    bool battery;
    std::vector<std::string> expected;
  };
  // Compared as dumped text, which also fixes the key names and the null that stands in for the
  // monitor when nothing is full screen.
  const std::string left =
      R"({"fullscreen":true,"monitor":{"x":0,"y":0,"width":1920,"height":1080}})";
  const std::string right =
      R"({"fullscreen":true,"monitor":{"x":1920,"y":0,"width":1920,"height":1080}})";
  const std::string off = R"({"fullscreen":false,"monitor":null})";
  const Step steps[] = {
      {"the initial values again: nothing", kOff, false, {}},
      {"full screen on the right", on(kRightM), false, {"* desktop://fullscreen " + right}},
      {"unchanged: nothing", on(kRightM), false, {}},
      {"moved to the left monitor: again", on(kLeftM), false, {"* desktop://fullscreen " + left}},
      {"battery saver on: one event", on(kLeftM), true, {"* desktop://battery-saver true"}},
      {"battery saver still on: nothing", on(kLeftM), true, {}},
      {"both change: full screen first",
       kOff,
       false,
       {"* desktop://fullscreen " + off, "* desktop://battery-saver false"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    quillet::update_desktop_state(app, s.fullscreen, s.battery);
    EXPECT_EQ(events(), s.expected);
  }
}

TEST_F(DesktopStateTest, AFailedEmitIsNotSentAgain) {
  // These events go to the target "*", so failing it loses both of them.
  app.failing_emit_targets = {"*"};
  quillet::update_desktop_state(app, on(kRightM), true);
  app.failing_emit_targets.clear();
  // The first call stored the new values although sending failed. The second therefore finds no
  // change and sends nothing, and a page that missed the events learns the values by asking.
  quillet::update_desktop_state(app, on(kRightM), true);
  EXPECT_THAT(events(), ::testing::IsEmpty());
  auto snap = quillet::desktop_state_snapshot(app);
  EXPECT_EQ(snap.fullscreen, on(kRightM));
  EXPECT_TRUE(snap.battery_saver);
}

TEST_F(DesktopStateTest, GetDesktopStateAnswersTheStoredCopyToBothWindows) {
  for (const char* label : {"main", "zuki"}) {
    SCOPED_TRACE(label);
    auto initial = app.invoke(label, "get_desktop_state");
    ASSERT_TRUE(initial.ok) << initial.error();
    EXPECT_EQ(
        initial.value.dump(),
        R"({"fullscreen":{"fullscreen":false,"monitor":null},"batterySaver":false,"lockedSinceMs":null})");
  }
  // This app was given no desktop services, so what the command answers next can only be the
  // stored copy.
  quillet::update_desktop_state(app, on(kRightM), true);
  auto later = app.invoke("zuki", "get_desktop_state");
  ASSERT_TRUE(later.ok) << later.error();
  EXPECT_EQ(
      later.value.dump(),
      R"({"fullscreen":{"fullscreen":true,"monitor":{"x":1920,"y":0,"width":1920,"height":1080}},"batterySaver":true,"lockedSinceMs":null})");
}

// ---- the poll loop on a fake clock ----------------------------------------------------------

class DesktopMonitorLoopTest : public ::testing::Test {
 protected:
  // Static because it runs while the app member is still being constructed, when no other member
  // can be used. The fakes have to be in the platform before the app is built from it.
  static FakePlatform platform_with_fakes() {
    FakePlatform p;
    p.foreground = std::make_shared<fakes::FakeForegroundProbe>();
    p.battery_saver = std::make_shared<fakes::FakeBatterySaver>();
    return p;
  }

  // The state is registered before the thread starts because the loop uses it from its first pass.
  // Waiting for that pass gives every test the same start: the initial values read, the loop
  // asleep on the clock.
  DesktopMonitorLoopTest() : app(platform_with_fakes()) {
    quillet::register_shared_state(app.state());
    loop = std::thread([this] { quillet::desktop_state_monitor(app, &stop); });
    await_passes(1);
  }
  // The stop has to come before the join: nobody moves the fake clock any more, so the loop would
  // otherwise stay in its wait. Joining here also ends the thread before the app and the token it
  // uses are destroyed.
  ~DesktopMonitorLoopTest() override {
    stop.request_stop();
    loop.join();
  }

  // The loop has finished pass n when it waits for the n-th time.
  void await_passes(std::size_t n) {
    // The count alone is not enough: a wait may be on record while the thread is not yet asleep.
    // Asking for a waiter as well makes sure that the next advance finds someone to wake.
    while (app.fake.clock->waits().size() < n || app.fake.clock->waiters() == 0)
      std::this_thread::yield();
  }
  void next_pass() {
    // Must be read before the clock moves. Read afterwards, it could already include the new wait,
    // and the test would then await a pass that never comes.
    std::size_t done = app.fake.clock->waits().size();
    app.fake.clock->advance(quillet::kDesktopPollPeriod);
    await_passes(done + 1);
  }
  std::vector<std::string> events() {
    // Called with the loop asleep, so no event can slip in between the reading and the clearing.
    std::vector<std::string> out;
    for (const auto& e : app.emitted()) out.push_back(e.event + " " + e.payload.dump());
    app.clear_emitted();
    return out;
  }

  FakeApp app;
  quillet::StopToken stop;
  std::thread loop;
};

TEST_F(DesktopMonitorLoopTest, PollsEveryTwoSecondsAndEmitsEachFlipOnce) {
  EXPECT_THAT(events(), ::testing::IsEmpty())
      << "a steady desktop at its initial values sends nothing";

  // Two passes over the same value must give one event, which shows that the loop sends on a
  // change and not on a poll.
  app.fake.battery_saver->set(true);
  next_pass();
  next_pass();
  EXPECT_THAT(events(), ::testing::ElementsAre("desktop://battery-saver true"));

  app.fake.foreground->set(window_in_front(kRight));
  next_pass();
  app.fake.foreground->set(window_in_front(kLeft));
  next_pass();
  // Both values flip before a single pass, so their two events come from that pass, full screen
  // first.
  app.fake.battery_saver->set(false);
  app.fake.foreground->set(DesktopSample{});
  next_pass();
  EXPECT_THAT(
      events(),
      ::testing::ElementsAre(
          R"(desktop://fullscreen {"fullscreen":true,"monitor":{"x":1920,"y":0,"width":1920,"height":1080}})",
          R"(desktop://fullscreen {"fullscreen":true,"monitor":{"x":0,"y":0,"width":1920,"height":1080}})",
          R"(desktop://fullscreen {"fullscreen":false,"monitor":null})",
          "desktop://battery-saver false"));

  for (auto wait : app.fake.clock->waits()) EXPECT_EQ(wait, 2000ms);
  // One pass from the fixture's constructor and five from next_pass: the probe is asked once a
  // pass.
  EXPECT_EQ(app.fake.foreground->calls(), 6);
}

TEST_F(DesktopMonitorLoopTest, KeepsPollingThroughFailures) {
  // A failed reading counts as false, which is the value the state already has, so the two failing
  // passes send nothing. The one event comes after the recovery, when the first real true is read.
  app.fake.battery_saver->fail("the system bus could not be reached");
  next_pass();
  next_pass();
  app.fake.battery_saver->fail(std::nullopt);
  app.fake.battery_saver->set(true);
  next_pass();
  EXPECT_THAT(events(), ::testing::ElementsAre("desktop://battery-saver true"));
}

// ---- power events ---------------------------------------------------------------------------

SessionSignal sig(SessionSignal::Kind kind, bool value = false) {
  return {kind, value};
}
using K = SessionSignal::Kind;

// The mapper remembers the lock between signals, so a list needs one mapper for its whole length
// and a fresh one per call. Signals that map to nothing leave no trace in the result.
std::vector<std::string> mapped(const std::vector<SessionSignal>& signals) {
  quillet::PowerSignalMapper mapper;
  std::vector<std::string> out;
  for (const auto& s : signals) {
    if (auto kind = mapper.map(s)) out.emplace_back(quillet::power_kind_name(*kind));
  }
  return out;
}

TEST(PowerSignals, MapToPowerEventKinds) {
  struct Case {
    const char* name;
    std::vector<SessionSignal> signals;
    std::vector<std::string> expected;
  };
  // Requests and flags are treated differently. A Lock request is passed on even while a lock is
  // held, so Lock, LockedHint true, Lock gives two locks. The flag speaks up only when it differs
  // from what is known: after Lock, a LockedHint true adds nothing, but as the first signal even
  // LockedHint false gives an unlock, because nothing was known yet. LockedAtStart fills in that
  // knowledge without an event.
  const Case cases[] = {
      {"lock and unlock requests", {sig(K::Lock), sig(K::Unlock)}, {"lock", "unlock"}},
      {"a lock through the session manager arrives twice, counted once",
       {sig(K::Lock), sig(K::LockedHint, true), sig(K::Unlock), sig(K::LockedHint, false)},
       {"lock", "unlock"}},
      {"a locker acting on its own only sets the flag",
       {sig(K::LockedHint, true), sig(K::LockedHint, false)},
       {"lock", "unlock"}},
      {"an unlock first (the state was unknown)", {sig(K::LockedHint, false)}, {"unlock"}},
      {"lock, suspend, resume twice, unlock",
       {sig(K::Lock), sig(K::PrepareForSleep, true), sig(K::PrepareForSleep, false),
        sig(K::PrepareForSleep, false), sig(K::Unlock)},
       {"lock", "suspend", "resume", "resume", "unlock"}},
      {"other signals emit nothing", {sig(K::Other), sig(K::Other, true)}, {}},
      {"a second lock cycle",
       {sig(K::Lock), sig(K::Unlock), sig(K::Lock), sig(K::Unlock)},
       {"lock", "unlock", "lock", "unlock"}},
      {"a screen saver ends a lock logind still holds; logind's late flag changes nothing",
       {sig(K::Lock), sig(K::LockedHint, true), sig(K::ScreenSaver, true),
        sig(K::ScreenSaver, false), sig(K::LockedHint, false)},
       {"lock", "lock", "unlock"}},
      {"a lock logind never saw the end of: the next lock request is still heard",
       {sig(K::Lock), sig(K::LockedHint, true), sig(K::Lock)},
       {"lock", "lock"}},
      {"the flag after a screen saver's unlock gives the unlock once",
       {sig(K::ScreenSaver, true), sig(K::ScreenSaver, false), sig(K::LockedHint, false)},
       {"lock", "unlock"}},
      {"a lock read at start is no event, and its own flag again is none either",
       {sig(K::LockedAtStart, true), sig(K::LockedHint, true), sig(K::LockedHint, false)},
       {"unlock"}},
      {"unlocked at start: the flag that says so again gives nothing",
       {sig(K::LockedAtStart, false), sig(K::LockedHint, false), sig(K::LockedHint, true)},
       {"lock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapped(c.signals), c.expected);
  }
}

TEST(PowerSignals, KindNames) {
  EXPECT_EQ(quillet::power_kind_name(quillet::PowerEventKind::Lock), "lock");
  EXPECT_EQ(quillet::power_kind_name(quillet::PowerEventKind::Unlock), "unlock");
  EXPECT_EQ(quillet::power_kind_name(quillet::PowerEventKind::Suspend), "suspend");
  EXPECT_EQ(quillet::power_kind_name(quillet::PowerEventKind::Resume), "resume");
}

class PowerMonitorTest : public ::testing::Test {
 protected:
  static FakePlatform platform_with_session() {
    FakePlatform p;
    p.session = std::make_shared<fakes::FakeSessionMonitor>();
    return p;
  }
  // The monitor thread is not started here, so that a test can first set the clock, make an emit
  // fail or make the session refuse to run.
  PowerMonitorTest() : app(platform_with_session()) { quillet::register_shared_state(app.state()); }
  ~PowerMonitorTest() override {
    // Stopping the session lets the monitor thread return, after which it can be joined. The
    // joinable check serves tests that run no thread of the fixture.
    app.fake.session->stop();
    if (thread.joinable()) thread.join();
  }
  // Returns once the monitor is listening, so a signal injected right afterwards has a receiver.
  void start() {
    thread = std::thread([this] { quillet::power_monitor_thread(app); });
    app.fake.session->await_running();
  }
  // Waits until the signal has been handled. Without that, a clock advance in the test could be
  // stamped on the signal before it, and events() could be read too early.
  void deliver(SessionSignal s) {
    app.fake.session->inject(s);
    app.fake.session->await_delivered();
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : app.emitted())
      out.push_back(e.target + " " + e.event + " " + e.payload.dump());
    app.clear_emitted();
    return out;
  }

  FakeApp app;
  std::thread thread;
};

// The flag at 60 s repeats the known lock and is dropped, so the second event is the suspend at
// 60'000 ms. An hour later both resumes carry 3'660'000, since the clock stands still between
// them, and the unlock five seconds on has 3'665'000.
TEST_F(PowerMonitorTest, EachSignalIsEmittedToMainWithItsOwnTime) {
  start();
  const std::int64_t t0 = app.fake.clock->wall_ms();
  deliver(sig(K::Lock));
  app.fake.clock->advance(60s);
  deliver(sig(K::LockedHint, true));  // the same lock
  deliver(sig(K::PrepareForSleep, true));
  app.fake.clock->advance(3600s);
  deliver(sig(K::PrepareForSleep, false));
  deliver(sig(K::Other));
  deliver(sig(K::PrepareForSleep, false));
  app.fake.clock->advance(5s);
  deliver(sig(K::Unlock));
  auto at = [&](std::int64_t ms) { return std::to_string(t0 + ms); };
  EXPECT_THAT(events(),
              ::testing::ElementsAre(
                  R"(main power://event {"kind":"lock","atMs":)" + at(0) + "}",
                  R"(main power://event {"kind":"suspend","atMs":)" + at(60'000) + "}",
                  R"(main power://event {"kind":"resume","atMs":)" + at(3'660'000) + "}",
                  R"(main power://event {"kind":"resume","atMs":)" + at(3'660'000) + "}",
                  R"(main power://event {"kind":"unlock","atMs":)" + at(3'665'000) + "}"));
}

// A page that loads during a lock asks get_desktop_state, whose answer carries the lock's time:
// the first lock event's, kept through a second event of the same lock and cleared at the unlock.
TEST_F(PowerMonitorTest, TheLockAndItsTimeAreKeptForPagesThatLoadDuringIt) {
  start();
  // Asks the command anew at each use, as a page that loads at that moment would.
  auto locked_since = [&] {
    return app.invoke("main", "get_desktop_state").value["lockedSinceMs"];
  };
  EXPECT_TRUE(locked_since().is_null());
  const std::int64_t t0 = app.fake.clock->wall_ms();
  deliver(sig(K::Lock));
  app.fake.clock->advance(30s);
  // Maps to a second lock event 30 s after the first. The kept time must stay that of the first,
  // or a page would take the lock for shorter than it is.
  deliver(sig(K::ScreenSaver, true));
  EXPECT_EQ(locked_since(), t0);
  // A sleep and wake inside a lock are power events too, but they must leave the lock's time
  // alone.
  deliver(sig(K::PrepareForSleep, true));
  deliver(sig(K::PrepareForSleep, false));
  EXPECT_EQ(locked_since(), t0);
  deliver(sig(K::ScreenSaver, false));
  EXPECT_TRUE(locked_since().is_null());
}

// A host started while the session is locked: the lock the backend read at start is answered as
// lockedSinceMs from then on, without an event (the page asks), until the unlock.
TEST_F(PowerMonitorTest, ALockFoundAtStartIsKeptFromThenUntilTheUnlock) {
  struct Case {
    const char* name;
    std::optional<bool> locked_at_start;
    bool locked_after_start;
  };
  const Case cases[] = {
      {"locked at start", true, true},
      {"unlocked at start", false, false},
      {"the lock could not be read", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row needs its own host, because what was found at the start is fixed once the monitor
    // runs. The fixture's app stays idle in this test.
    FakeApp host(platform_with_session());
    quillet::register_shared_state(host.state());
    // Set before the thread starts, since the monitor takes the lock's state when it begins to
    // run.
    host.fake.session->locked_at_start = c.locked_at_start;
    const std::int64_t t0 = host.fake.clock->wall_ms();
    std::thread monitor([&] { quillet::power_monitor_thread(host); });
    host.fake.session->await_running();
    auto locked_since = [&] {
      return host.invoke("main", "get_desktop_state").value["lockedSinceMs"];
    };
    // A default Json is null, the answer both for a session found unlocked and for one whose lock
    // could not be read.
    EXPECT_EQ(locked_since(), c.locked_after_start ? Json(t0) : Json());
    host.fake.clock->advance(10s);
    host.fake.session->inject(sig(K::LockedHint, true));  // the locker's flag, as it stands
    host.fake.session->inject(sig(K::Unlock));
    host.fake.session->await_delivered();
    EXPECT_TRUE(locked_since().is_null());
    std::vector<std::string> kinds;
    for (const auto& e : host.emitted("power://event"))
      kinds.push_back(e.payload["kind"].get<std::string>());
    // With the lock known from the start, the flag repeats it and only the unlock is news. In the
    // other two rows the same flag is the first word of a lock, so a lock event comes before the
    // unlock.
    const std::vector<std::string> expected = c.locked_after_start
                                                  ? std::vector<std::string>{"unlock"}
                                                  : std::vector<std::string>{"lock", "unlock"};
    EXPECT_EQ(kinds, expected);
    // This thread belongs to the loop body and not to the fixture, so it must be stopped and
    // joined before the host goes out of scope.
    host.fake.session->stop();
    monitor.join();
  }
}

TEST_F(PowerMonitorTest, AClockBefore1970GivesZeroAndAFailedEmitIsIgnored) {
  // Five seconds before the epoch would be -5000 ms; the event carries 0 instead of a negative
  // time.
  app.fake.clock->set_wall(std::chrono::system_clock::time_point{} - 5s);
  app.failing_emit_targets = {"main"};
  start();
  deliver(sig(K::Lock));
  // Cleared only after the lock was delivered, so its event is lost. The suspend that follows
  // still arrives, which shows that a failed emit does not end the thread.
  app.failing_emit_targets.clear();
  deliver(sig(K::PrepareForSleep, true));
  EXPECT_THAT(events(),
              ::testing::ElementsAre(R"(main power://event {"kind":"suspend","atMs":0})"));
}

TEST_F(PowerMonitorTest, NoSystemBusEndsTheThreadQuietly) {
  app.fake.session->fail_run = "no system bus address";
  // Called on the test's own thread, so returning is itself the check: a monitor that kept waiting
  // would hang the test. The single run call below shows that it does not retry either.
  quillet::power_monitor_thread(app);  // returns at once
  EXPECT_EQ(app.fake.session->run_calls(), 1);
  EXPECT_THAT(events(), ::testing::IsEmpty());
}

// ---- sleeps ---------------------------------------------------------------------------------

// One step of the sleep watch: the machine stays awake for `awake`, sleeps for `asleep` (boot
// and wall time move, monotonic time does not), the wall clock is set by `wall_set`, and then
// the witness reports.
enum class Witness { Clocks, Suspend, Resume };
// Zero defaults let a step name only what moves. {Clocks, 1s, 1h} means a second awake, then an
// hour asleep, then a look at the clocks, so the report comes after the wake.
struct SleepStep {
  Witness witness;
  std::chrono::milliseconds awake{0};
  std::chrono::milliseconds asleep{0};
  std::chrono::milliseconds wall_set{0};
};

// The events each step answered, as "kind at", the time in seconds from the first reading.
std::vector<std::string> run_sleep_watch(const std::vector<SleepStep>& steps) {
  // One watch lives through all steps, because its answers depend on the sleeps and announcements
  // it has seen before.
  quillet::SleepWatch watch;
  quillet::ClockReading now{1'767'225'600'000, {}, {}};
  const std::int64_t t0 = now.wall_ms;
  std::vector<std::string> out;
  for (const SleepStep& step : steps) {
    // Only the waking time goes into the monotonic clock, so a sleep shows as boot time running
    // ahead of it by exactly that sleep. Setting the wall clock changes neither of the two and
    // must not look like a sleep.
    now.mono += step.awake;
    now.boot += step.awake + step.asleep;
    now.wall_ms += (step.awake + step.asleep + step.wall_set).count();
    std::vector<quillet::PowerNotice> notices;
    switch (step.witness) {
      case Witness::Clocks: notices = watch.clocks_read(now); break;
      case Witness::Suspend: notices = watch.suspend_announced(now); break;
      case Witness::Resume: notices = watch.resume_announced(now); break;
    }
    for (const auto& n : notices) {
      std::int64_t at = static_cast<std::int64_t>(n.at_ms) - t0;
      // Pads the milliseconds to three digits: 1000 + 1 gives "1001", and dropping the first
      // character leaves "001", so 2001 ms prints as "2.001". The absolute value keeps the sign of
      // a negative remainder out of the fraction; whole seconds print without one.
      std::string ms = std::to_string(1000 + std::abs(at % 1000)).substr(1);
      out.push_back(std::string(quillet::power_kind_name(n.kind)) + " " +
                    std::to_string(at / 1000) + (at % 1000 ? "." + ms : ""));
    }
  }
  return out;
}

// Whoever reports first, a sleep must come out as one suspend followed by one resume, both on the
// wall clock as it stands at the report. A row feeds its steps to one watch and compares
// everything it answered.
TEST(SleepWatch, OneSuspendAndOneResumePerSleep) {
  using W = Witness;
  // An hour in the unit of the step's fields. With the wall clock set back by two of them during a
  // one-hour sleep, the report comes at 1 + 3600 - 7200 = -3599 s, and the suspend is placed an
  // hour before that, at -7199.
  constexpr auto h = 3'600'000ms;
  struct Case {
    const char* name;
    // After an announced suspend the clocks hold back the resume for a while. In the row with the
    // missing resume they see the wake at 3602 s, stay silent at 3631 and tell it at 3632, 30 s
    // later, stamped 3602. Where no sleep follows the announcement, nothing is told at 59 s and
    // the suspend is closed with a resume at 60.
    std::vector<SleepStep> steps;
    std::vector<std::string> expected;
  };
  // An unannounced sleep is dated backwards from the report: at 3603 s with an hour of sleep, the
  // suspend is put at 3. A gap of exactly 1000 ms between the clocks is still ignored, 1001 ms is
  // told. If a second sleep shows while a resume is held back, that resume at 3601 goes out first,
  // so the pairs never overlap.
  const Case cases[] = {
      {"awake: the clocks tell nothing", {{W::Clocks}, {W::Clocks, 2s}, {W::Clocks, 2s}}, {}},
      {"a frozen process is no sleep: monotonic and boot time moved together",
       {{W::Clocks}, {W::Clocks, h}},
       {}},
      {"a sleep nobody announced: a suspend where it began and a resume now",
       {{W::Clocks}, {W::Clocks, 2s}, {W::Clocks, 1s, h}, {W::Clocks, 2s}},
       {"suspend 3", "resume 3603"}},
      {"a sleep within the margin is not told", {{W::Clocks}, {W::Clocks, 1s, 1s}}, {}},
      {"a sleep just past the margin is",
       {{W::Clocks}, {W::Clocks, 1s, 1001ms}},
       {"suspend 1", "resume 2.001"}},
      {"announced before and after: the session manager's pair, the clocks add nothing",
       {{W::Clocks}, {W::Suspend, 1s}, {W::Clocks, 1s, h}, {W::Resume, 1s}, {W::Clocks, 2s}},
       {"suspend 1", "resume 3603"}},
      {"the resume heard before the clocks looked",
       {{W::Clocks}, {W::Suspend, 1s}, {W::Resume, 0s, h}, {W::Clocks, 2s}},
       {"suspend 1", "resume 3601"}},
      {"a suspend heard only after the wake is stamped where the sleep began",
       {{W::Clocks}, {W::Clocks, 2s}, {W::Suspend, 500ms, h}, {W::Resume}, {W::Clocks, 2s}},
       {"suspend 2.500", "resume 3602.500"}},
      {"a resume without its suspend brings the suspend",
       {{W::Clocks}, {W::Resume, 1s, h}, {W::Clocks, 2s}},
       {"suspend 1", "resume 3601"}},
      {"a repeated resume passes through",
       {{W::Suspend}, {W::Resume, 0s, h}, {W::Resume}},
       {"suspend 0", "resume 3600", "resume 3600"}},
      {"a wall clock set back during a sleep: both times on the clock as it is now",
       {{W::Clocks}, {W::Clocks, 1s, h, -2 * h}},
       {"suspend -7199", "resume -3599"}},
      {"a resume the session manager never sends: told by the clocks after the grace",
       {{W::Clocks},
        {W::Suspend, 1s},
        {W::Clocks, 1s, h},
        {W::Clocks, 29s},
        {W::Clocks, 1s},
        {W::Resume, 5s}},
       {"suspend 1", "resume 3602", "resume 3637"}},
      {"an announced suspend that never slept is closed after the lead",
       {{W::Suspend}, {W::Clocks, 59s}, {W::Clocks, 1s}, {W::Clocks, 1s, h}},
       {"suspend 0", "resume 60", "suspend 61", "resume 3661"}},
      {"a second sleep while the first one's resume is still due",
       {{W::Suspend}, {W::Clocks, 1s, h}, {W::Clocks, 2s, h}},
       {"suspend 0", "resume 3601", "suspend 3603", "resume 7203"}},
      {"ten sleeps announced back to back: ten pairs",
       [] {
         std::vector<SleepStep> steps{{W::Clocks}};
         // A round lasts 1 s awake, 10 s asleep and 1 s awake again. The clocks look in between,
         // so a pair told twice would show at once.
         for (int i = 0; i < 10; ++i) {
           steps.push_back({W::Suspend, 1s});
           steps.push_back({W::Resume, 0s, 10s});
           steps.push_back({W::Clocks, 1s});
         }
         return steps;
       }(),
       [] {
         std::vector<std::string> out;
         for (int i = 0; i < 10; ++i) {
           // Rounds are 12 s apart, with the suspend 1 s and the resume 11 s into them: the second
           // round gives 13 and 23.
           out.push_back("suspend " + std::to_string(1 + 12 * i));
           out.push_back("resume " + std::to_string(11 + 12 * i));
         }
         return out;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_sleep_watch(c.steps), c.expected);
  }
}

// The poll loop looks at the clocks on every pass: a suspend the session manager never told of
// reaches the main window as a suspend and a resume.
TEST_F(DesktopMonitorLoopTest, ASleepNobodyAnnouncedIsToldByTheClocks) {
  // Taken with the first pass done. Two polls of 2 s make 4'000 ms awake, which is where the sleep
  // is placed, and the five hours add 18'000'000 ms for the resume.
  const std::int64_t t0 = app.fake.clock->wall_ms();
  next_pass();
  app.fake.clock->suspend(5h);
  next_pass();
  // One more pass over the same clocks: the pair must not be told again.
  next_pass();
  EXPECT_THAT(events(), ::testing::ElementsAre(R"(power://event {"kind":"suspend","atMs":)" +
                                                   std::to_string(t0 + 4'000) + "}",
                                               R"(power://event {"kind":"resume","atMs":)" +
                                                   std::to_string(t0 + 18'004'000) + "}"));
  // Moves the wall clock alone. Monotonic and boot time stay in step, so the watch has no gap to
  // report.
  app.fake.clock->set_wall(app.fake.clock->wall_now() - 2h);  // a clock change is no sleep
  next_pass();
  EXPECT_THAT(events(), ::testing::IsEmpty());
}

// Both witnesses of one sleep on their own threads: the session manager's suspend before it, the
// poll after the wake, then the session manager's resume. The main window hears it once.
TEST(SleepWitnesses, ASleepAnnouncedAndSeenByTheClocksIsToldOnce) {
  FakePlatform p;
  p.session = std::make_shared<fakes::FakeSessionMonitor>();
  // Something to watch for the poll side. Without a battery service that value simply stays false.
  p.foreground = std::make_shared<fakes::FakeForegroundProbe>();
  FakeApp app(p);
  quillet::register_shared_state(app.state());
  quillet::StopToken stop;
  std::thread power([&] { quillet::power_monitor_thread(app); });
  std::thread poll([&] { quillet::desktop_state_monitor(app, &stop); });
  // Both threads must be in place before the first signal: the power monitor listening here, the
  // poll loop through its first pass below.
  app.fake.session->await_running();
  auto passes = [&] { return app.fake.clock->waits().size(); };
  auto await_pass = [&](std::size_t n) {
    while (passes() < n || app.fake.clock->waiters() == 0) std::this_thread::yield();
  };
  await_pass(1);
  const std::int64_t t0 = app.fake.clock->wall_ms();

  app.fake.session->inject(sig(K::PrepareForSleep, true));
  // The announcement is handled before the clock jumps, so the suspend carries t0.
  app.fake.session->await_delivered();
  app.fake.clock->suspend(1h);
  // Wakes the poll after the sleep. It sees the hour's gap, but the suspend was announced, so it
  // leaves the resume to the session manager, whose signal comes next and is stamped 3'600 + 2 s
  // after t0.
  app.fake.clock->advance(quillet::kDesktopPollPeriod);
  await_pass(2);
  app.fake.session->inject(sig(K::PrepareForSleep, false));
  app.fake.session->await_delivered();
  // A third pass after both announcements, to show that the clocks add no second pair.
  app.fake.clock->advance(quillet::kDesktopPollPeriod);
  await_pass(3);

  std::vector<std::string> got;
  for (const auto& e : app.emitted("power://event")) got.push_back(e.payload.dump());
  EXPECT_THAT(got, ::testing::ElementsAre(
                       R"({"kind":"suspend","atMs":)" + std::to_string(t0) + "}",
                       R"({"kind":"resume","atMs":)" + std::to_string(t0 + 3'602'000) + "}"));
  // Both loops are told to end before either is joined, since each waits on something that only
  // the test moves.
  stop.request_stop();
  app.fake.session->stop();
  poll.join();
  power.join();
}

// ---- the threads themselves -----------------------------------------------------------------

// Names of this process's threads.
std::vector<std::string> thread_names() {
  // Linux lists the process's threads as folders in /proc/self/task, with the name of each in its
  // comm file. The kernel keeps 15 characters of a name, so a longer one would have to be looked
  // up in its cut form.
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    // getline drops the newline that ends the file. A thread that has gone since the listing
    // leaves its file unreadable and adds an empty name, which matches nothing searched for.
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Gives a number rather than a yes or no, because threads left by earlier tests in the same
// process can bear the same name; callers compare with a count taken beforehand.
std::size_t count_threads(const std::string& name) {
  auto names = thread_names();
  return std::count(names.begin(), names.end(), name);
}

// The threads are detached and live as long as the process, so the applications they serve are
// never destroyed here.
TEST(DesktopThreads, PowerMonitorStartsOnceWithItsName) {
  auto* first = new FakeApp([] {
    FakePlatform p;
    p.session = std::make_shared<fakes::FakeSessionMonitor>();
    return p;
  }());
  auto* second = new FakeApp([] {
    FakePlatform p;
    p.session = std::make_shared<fakes::FakeSessionMonitor>();
    return p;
  }());
  quillet::register_shared_state(first->state());
  quillet::register_shared_state(second->state());
  // The launcher is what remembers that a monitor was started, so the same object has to be asked
  // all three times.
  quillet::PowerMonitorLauncher launcher;
  std::size_t before = count_threads("power-monitor");
  EXPECT_TRUE(launcher.spawn(*first));
  // Lets the new thread get as far as its session before the threads are counted by name.
  first->fake.session->await_running();
  // Refused for another app as well as for the first one: a launcher serves one start, not one per
  // app.
  EXPECT_FALSE(launcher.spawn(*second));
  EXPECT_FALSE(launcher.spawn(*first));
  EXPECT_EQ(count_threads("power-monitor"), before + 1);
  EXPECT_EQ(second->fake.session->run_calls(), 0);

  first->fake.session->inject(sig(K::Lock));
  first->fake.session->await_delivered();
  // The signal reaches the app the thread was started for. The one whose spawn was refused hears
  // nothing, and its session was never run.
  EXPECT_EQ(first->emitted("power://event").size(), 1u);
  EXPECT_TRUE(second->emitted().empty());
  first->fake.session->stop();
}

TEST(DesktopThreads, DesktopStateRunsUnderItsName) {
  auto* app = new FakeApp([] {
    FakePlatform p;
    // A foreground probe alone is enough for the monitor to start; the battery service is left
    // out.
    p.foreground = std::make_shared<fakes::FakeForegroundProbe>();
    return p;
  }());
  quillet::register_shared_state(app->state());
  // Set before the start, so that the first pass already finds the full-screen window.
  app->fake.foreground->set(window_in_front(kRight));
  std::size_t before = count_threads("desktop-state");
  quillet::start_desktop_monitor(*app);
  // The loop waits on the clock at the end of a pass, so one waiter means that the first pass is
  // done and its result is stored.
  app->fake.clock->await_waiters(1);
  EXPECT_EQ(count_threads("desktop-state"), before + 1);
  EXPECT_EQ(quillet::desktop_state_snapshot(*app).fullscreen, on(kRightM));
}

TEST(DesktopThreads, NothingToWatchStartsNoThread) {
  // Can live on the stack, unlike the apps above, since no detached thread is left holding on to
  // it.
  FakeApp app;  // no desktop services
  quillet::register_shared_state(app.state());
  std::size_t desktop_before = count_threads("desktop-state");
  std::size_t power_before = count_threads("power-monitor");
  quillet::start_desktop_monitor(app);
  quillet::PowerMonitorLauncher launcher;
  // The launcher answers true although no thread comes of it: the answer says that this was the
  // first launch, not that something is running.
  EXPECT_TRUE(launcher.spawn(app));
  EXPECT_EQ(count_threads("desktop-state"), desktop_before);
  EXPECT_EQ(count_threads("power-monitor"), power_before);
}

}  // namespace
