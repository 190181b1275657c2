// The full-screen probe against a real X server: Xvfb with two RandR monitors side by side and
// openbox as the window manager, which places, frames, maximises and makes full screen the
// windows of another process the way a desktop does.

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>
#undef Status  // Xlib's macro

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "desktop_env.h"
#include "fullscreen.h"
#include "platform/linux/linux_services.h"

namespace {

using desktop_env::Child;
using desktop_env::eventually;
using quillet::FullscreenState;
using quillet::MonitorRect;

constexpr MonitorRect kLeft{0, 0, 1920, 1080};
constexpr MonitorRect kRight{1920, 0, 1920, 1080};

// Two monitors on one 3840×1080 screen: the left one takes over the screen's only output, so
// that the server's automatic whole-screen monitor goes away; the right one has no output.
// (Through Xlib: XCB 1.15 miscounts the length of the set-monitor request.)
int g_x_errors = 0;
int count_x_error(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

std::string set_two_monitors(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "cannot connect to " + display;
  auto previous = XSetErrorHandler(count_x_error);
  g_x_errors = 0;
  Window root = DefaultRootWindow(d);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  std::string error;
  XRRScreenResources* res = nullptr;
  if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor) ||
      major * 100 + minor < 105) {
    error = "the server has no RandR 1.5";
  } else if (res = XRRGetScreenResourcesCurrent(d, root); !res || res->noutput < 1) {
    error = "the screen has no RandR output";
  } else {
    XRRMonitorInfo* left = XRRAllocateMonitor(d, 1);
    *left = XRRMonitorInfo{XInternAtom(d, "QUILLET-LEFT", False), True, False, 1, 0, 0, 1920, 1080,
                           508, 286, left->outputs};
    left->outputs[0] = res->outputs[0];
    XRRMonitorInfo* right = XRRAllocateMonitor(d, 0);
    *right = XRRMonitorInfo{XInternAtom(d, "QUILLET-RIGHT", False), False, False, 0, 1920, 0, 1920,
                            1080, 508, 286, right->outputs};
    XRRSetMonitor(d, root, left);
    XRRSetMonitor(d, root, right);
    XSync(d, False);
    XRRFreeMonitors(left);
    XRRFreeMonitors(right);
    int n = 0;
    XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &n);
    std::vector<MonitorRect> got;
    for (int i = 0; i < n; ++i) got.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
    if (list) XRRFreeMonitors(list);
    if (g_x_errors) error = "RandR refused a monitor";
    else if (got != std::vector<MonitorRect>{kLeft, kRight}) {
      error = "the server lists " + std::to_string(got.size()) + " monitors, not the two set";
    }
  }
  if (res) XRRFreeScreenResources(res);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return error;
}

class FullscreenX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* program : {"Xvfb", "openbox"}) {
      if (!desktop_env::on_path(program)) {
        skip_reason_ = std::string(program) + " is not installed (scripts/setup installs it)";
        return;
      }
    }
    // Xvfb picks a free display number itself and reports it on descriptor 3. Without -noreset
    // the server forgets the monitors whenever its last client leaves.
    xvfb_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                                             "3840x1080x24", "-nolisten", "tcp", "-noreset"},
                                    std::vector<std::string>{}, 3);
    auto number = xvfb_->read_extra_line(std::chrono::seconds(20));
    if (!number) {
      setup_error_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + *number;
    if (std::string err = set_two_monitors(display_); !err.empty()) {
      setup_error_ = err;
      return;
    }
    config_dir_ = std::filesystem::temp_directory_path() / ("quillet-openbox-" + *number);
    std::filesystem::create_directories(config_dir_);
    std::ofstream(config_dir_ / "rc.xml")
        << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
           "<focus><focusNew>yes</focusNew></focus></openbox_config>\n";
    wm_ = std::make_unique<Child>(
        std::vector<std::string>{"openbox", "--sm-disable", "--config-file", (config_dir_ / "rc.xml").string()},
        std::vector<std::string>{"DISPLAY=" + display_, "HOME=" + config_dir_.string()});
    ::setenv("DISPLAY", display_.c_str(), 1);
    probe_ = platform::linux_desktop::make_x11_foreground_probe();
    if (!eventually([] { return window_manager_running(); })) {
      setup_error_ = "openbox did not start";
      return;
    }
    // openbox announces itself before it is ready: a window mapped during its start can stay
    // unmapped. Wait until a first window comes up.
    for (int attempt = 0; attempt < 10; ++attempt) {
      Child warm_up({desktop_env::test_program("quillet-test-window")}, {"DISPLAY=" + display_});
      auto line = warm_up.read_line(std::chrono::seconds(1));
      if (line && line->rfind("mapped ", 0) == 0) return;
    }
    setup_error_ = "openbox does not map windows";
  }

  static void TearDownTestSuite() {
    probe_.reset();
    wm_.reset();
    xvfb_.reset();
    if (!config_dir_.empty()) std::filesystem::remove_all(config_dir_);
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  static bool window_manager_running() {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
      xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      const char* name = "_NET_SUPPORTING_WM_CHECK";
      auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
      if (a) {
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        found = p && xcb_get_property_value_length(p) == 4;
        std::free(p);
      }
      std::free(a);
    }
    xcb_disconnect(c);
    return found;
  }

  // A window of another process, shown and reported mapped.
  std::unique_ptr<Child> open_window(const std::string& mode, int x, int y, int width, int height) {
    auto w = std::make_unique<Child>(
        std::vector<std::string>{desktop_env::test_program("quillet-test-window"), "--mode", mode, "--x",
                                 std::to_string(x), "--y", std::to_string(y), "--width",
                                 std::to_string(width), "--height", std::to_string(height)},
        std::vector<std::string>{"DISPLAY=" + display_});
    auto line = w->read_line();
    EXPECT_TRUE(line && line->rfind("mapped ", 0) == 0) << "the test window did not appear";
    return w;
  }

  static FullscreenState state() {
    platform::Services services;
    services.foreground = probe_;
    return quillet::read_desktop(services, ::getpid()).fullscreen;
  }

  static inline std::unique_ptr<Child> xvfb_, wm_;
  static inline std::shared_ptr<platform::ForegroundProbe> probe_;
  static inline std::string display_, skip_reason_, setup_error_;
  static inline std::filesystem::path config_dir_;
};

TEST_F(FullscreenX11Test, AFullScreenWindowOnTheSecondMonitorIsDetectedUntilItCloses) {
  EXPECT_EQ(state(), FullscreenState{}) << "an empty desktop";

  auto window = open_window("fullscreen", 2100, 100, 800, 600);
  const FullscreenState expected{true, kRight};
  EXPECT_TRUE(eventually([&] { return state() == expected; }))
      << "detected: " << quillet::to_json(state()).dump();

  platform::DesktopSample sample = probe_->sample();
  ASSERT_TRUE(sample.active);
  EXPECT_EQ(sample.active->pid, window->pid()) << "the window's process, from _NET_WM_PID";
  EXPECT_TRUE(sample.active->fullscreen);
  EXPECT_EQ(sample.active->frame, (platform::Rect{1920, 0, 1920, 1080}));
  EXPECT_EQ(quillet::probe_foreground_window(sample, window->pid()), std::nullopt)
      << "the same window seen from its own process does not count";

  ASSERT_TRUE(window->write_line("close"));
  EXPECT_TRUE(window->wait_exit(std::chrono::seconds(10)));
  EXPECT_TRUE(eventually([&] { return state() == FullscreenState{}; }))
      << "after closing: " << quillet::to_json(state()).dump();
}

TEST_F(FullscreenX11Test, MaximisedAndOrdinaryWindowsAreNotFullScreen) {
  auto maximised = open_window("maximized", 2100, 100, 800, 600);
  // Wait for the window manager to have maximised it, then judge.
  EXPECT_TRUE(eventually([&] {
    auto s = probe_->sample();
    return s.active && s.active->pid == maximised->pid() && s.active->maximized;
  }));
  auto probe = quillet::probe_foreground_window(probe_->sample(), ::getpid());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->monitor, kRight);
  EXPECT_EQ(state(), FullscreenState{});
  maximised->write_line("close");
  maximised->wait_exit(std::chrono::seconds(10));

  auto ordinary = open_window("normal", 200, 150, 800, 600);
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
  EXPECT_EQ(probe->monitor, kLeft);
  EXPECT_EQ(state(), FullscreenState{});
}

}  // namespace
