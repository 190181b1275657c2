// The full-screen probe against a real X server: another process's windows on a desktop of two
// monitors with a real window manager (x_session.h).

#include <gtest/gtest.h>

#include "x_session.h"

#include <memory>

#include "desktop/desktop_state.h"
#include "platform/linux/linux_services.h"

namespace {

using desktop_env::Child;
using desktop_env::eventually;
using quillet::FullscreenState;
using quillet::MonitorRect;

// Two monitors side by side: x from 0 to 1919 is the left one, and the right one starts at 1920.
constexpr MonitorRect kLeft{0, 0, 1920, 1080};
constexpr MonitorRect kRight{1920, 0, 1920, 1080};

// One X session and one probe serve the whole suite. Test windows belong to child processes,
// because a window of the process that asks is not counted. The desktop is shared between tests,
// so the check for an empty one relies on no window being left over.
class FullscreenX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = std::make_unique<desktop_env::XSession>();
    // DISPLAY is set before the probe is made, so that it already names the test's server when the
    // probe is created.
    if (!session_->display().empty()) ::setenv("DISPLAY", session_->display().c_str(), 1);
    probe_ = platform::linux_desktop::make_x11_foreground_probe();
  }
  static void TearDownTestSuite() {
    // The probe goes first, so that it does not outlive the session whose display it looks at.
    probe_.reset();
    session_.reset();
  }
  void SetUp() override {
    // A skip reason is looked at before the error, so a session that gives one skips the tests
    // instead of failing them.
    if (!session_->skip_reason().empty()) GTEST_SKIP() << session_->skip_reason();
    ASSERT_TRUE(session_->error().empty()) << session_->error();
  }

  // A missing window is only a non-fatal failure here and comes back as null, so callers assert
  // the pointer before using it.
  std::unique_ptr<Child> open_window(const std::string& mode, int x, int y, int width, int height) {
    auto w = session_->open_window(mode, x, y, width, height);
    EXPECT_TRUE(w) << "the test window did not appear";
    return w;
  }

  // Goes through read_desktop with only the foreground service filled in, and with this test's pid
  // as the own process.
  static FullscreenState state() {
    platform::Services services;
    services.foreground = probe_;
    return quillet::read_desktop(services, ::getpid()).fullscreen;
  }

  static inline std::unique_ptr<desktop_env::XSession> session_;
  static inline std::shared_ptr<platform::ForegroundProbe> probe_;
};

TEST_F(FullscreenX11Test, AFullScreenWindowOnTheSecondMonitorIsDetectedUntilItCloses) {
  EXPECT_EQ(state(), FullscreenState{}) << "an empty desktop";

  // The requested position, x = 2100, lies on the right monitor, so the full-screen window is
  // expected to cover that one and not the left.
  auto window = open_window("fullscreen", 2100, 100, 800, 600);
  ASSERT_TRUE(window);
  const FullscreenState expected{true, kRight};
  // The window manager works in its own process, so the state is polled until it arrives.
  EXPECT_TRUE(eventually([&] { return state() == expected; }))
      << "detected: " << quillet::to_json(state()).dump();

  // The checks below share one sample, so they all describe the same moment.
  platform::DesktopSample sample = probe_->sample();
  ASSERT_TRUE(sample.active);
  EXPECT_EQ(sample.active->pid, window->pid()) << "the window's process, from _NET_WM_PID";
  EXPECT_TRUE(sample.active->fullscreen);
  EXPECT_EQ(sample.active->frame, (platform::Rect{1920, 0, 1920, 1080}));
  EXPECT_EQ(quillet::probe_foreground_window(sample, window->pid()), std::nullopt)
      << "the same window seen from its own process does not count";

  // The child's exit does not mean that the desktop has caught up, hence the second wait after it.
  ASSERT_TRUE(window->write_line("close"));
  EXPECT_TRUE(window->wait_exit(std::chrono::seconds(10)));
  EXPECT_TRUE(eventually([&] { return state() == FullscreenState{}; }))
      << "after closing: " << quillet::to_json(state()).dump();
}

TEST_F(FullscreenX11Test, MaximisedAndOrdinaryWindowsAreNotFullScreen) {
  auto maximised = open_window("maximized", 2100, 100, 800, 600);
  ASSERT_TRUE(maximised);
  // Wait for the window manager to have maximised it, then judge.
  EXPECT_TRUE(eventually([&] {
    auto s = probe_->sample();
    return s.active && s.active->pid == maximised->pid() && s.active->maximized;
  }));
  // A maximised window still yields a probe result with its monitor; it is only not reported as
  // full screen.
  auto probe = quillet::probe_foreground_window(probe_->sample(), ::getpid());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->monitor, kRight);
  EXPECT_EQ(state(), FullscreenState{});
  // Closed before the next window opens, so that the second half judges the ordinary window alone.
  maximised->write_line("close");
  maximised->wait_exit(std::chrono::seconds(10));

  auto ordinary = open_window("normal", 200, 150, 800, 600);
  ASSERT_TRUE(ordinary);
  // Waiting for the pid keeps the sample below from describing whatever was active before this
  // window.
  EXPECT_TRUE(eventually([&] {
    auto s = probe_->sample();
    return s.active && s.active->pid == ordinary->pid();
  }));
  auto sample = probe_->sample();
  ASSERT_TRUE(sample.active && sample.active->frame);
  const platform::Rect frame = *sample.active->frame;
  // The frame holds the 800×600 window and the decorations the window manager drew around it.
  EXPECT_GT(frame.width, 800);
  EXPECT_GT(frame.height, 600);
  EXPECT_FALSE(sample.active->maximized || sample.active->fullscreen);
  probe = quillet::probe_foreground_window(sample, ::getpid());
  ASSERT_TRUE(probe);
  // The window was requested at x = 200 and is 800 wide, so it ends near 1000, well inside the
  // left monitor.
  EXPECT_EQ(probe->monitor, kLeft);
  EXPECT_EQ(state(), FullscreenState{});
}

}  // namespace
