#pragma once
// A desktop of our own for the functional tests and benchmarks of the full-screen probe: Xvfb
// with two RandR monitors side by side (1920×1080 each) and openbox as the window manager, which
// places, frames, maximises and makes full screen other processes' windows the way a desktop does.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>
#undef Status  // Xlib's macro
#undef None
#undef Bool
#undef True
#undef False

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop_env.h"

namespace desktop_env {

struct MonitorBox {
  int x, y, width, height;
  friend bool operator==(const MonitorBox&, const MonitorBox&) = default;
};

// Counts X errors instead of ending the process (a window can vanish between two requests).
inline int g_x_errors = 0;
inline int count_x_error(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

// Two monitors on one 3840×1080 screen: the left one takes over the screen's only output, so
// that the server's automatic whole-screen monitor goes away; the right one has no output.
// quillet-test-screen sets them, as it does for the end-to-end tests.
inline std::string set_two_monitors(const std::string& display) {
  Child tool({test_program("quillet-test-screen"), "monitors", "two"},
             {.env = {{"DISPLAY", display}}});
  if (!tool.wait_exit(std::chrono::seconds(10))) {
    tool.kill_now();
    return "quillet-test-screen did not end";
  }
  if (int status = tool.wait(); !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "quillet-test-screen could not set the two monitors";
  }
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "cannot connect to " + display;
  int n = 0;
  XRRMonitorInfo* list = XRRGetMonitors(d, DefaultRootWindow(d), 1, &n);
  std::vector<MonitorBox> got;
  for (int i = 0; i < n; ++i) got.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
  if (list) XRRFreeMonitors(list);
  XCloseDisplay(d);
  if (got !=
      std::vector<MonitorBox>{MonitorBox{0, 0, 1920, 1080}, MonitorBox{1920, 0, 1920, 1080}}) {
    return "the server lists " + std::to_string(got.size()) + " monitors, not the two set";
  }
  return "";
}

class XSession {
 public:
  // Starts everything; on failure skip_reason() (a program is missing) or error() says why.
  XSession() {
    for (const char* program : {"Xvfb", "openbox"}) {
      if (!on_path(program)) {
        skip_reason_ = std::string(program) + " is not installed (scripts/setup installs it)";
        return;
      }
    }
    // Xvfb picks a free display number itself and reports it on descriptor 3. Without -noreset
    // the server forgets the monitors whenever its last client leaves.
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "3840x1080x24",
                                 "-nolisten", "tcp", "-noreset"},
        fakes::ChildOptions{.extra_fd = 3});
    auto number = xvfb_->read_extra_line(std::chrono::seconds(20));
    if (!number) {
      error_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + *number;
    if (std::string err = set_two_monitors(display_); !err.empty()) {
      error_ = err;
      return;
    }
    config_dir_ = std::filesystem::temp_directory_path() / ("quillet-openbox-" + *number);
    std::filesystem::create_directories(config_dir_);
    std::ofstream(config_dir_ / "rc.xml")
        << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
           "<focus><focusNew>yes</focusNew></focus></openbox_config>\n";
    wm_ = std::make_unique<Child>(
        std::vector<std::string>{"openbox", "--sm-disable", "--config-file",
                                 (config_dir_ / "rc.xml").string()},
        fakes::ChildOptions{.env = {{"DISPLAY", display_}, {"HOME", config_dir_.string()}}});
    if (!eventually([&] { return window_manager_running(); })) {
      error_ = "openbox did not start";
      return;
    }
    // openbox announces itself before it is ready: a window mapped during its start can stay
    // unmapped. Wait until a first window comes up.
    for (int attempt = 0; attempt < 10; ++attempt) {
      Child warm_up({test_program("quillet-test-window")}, {.env = {{"DISPLAY", display_}}});
      auto line = warm_up.read_line(std::chrono::seconds(1));
      if (line && line->rfind("mapped ", 0) == 0) {
        // Close it the way a user would. (openbox may leave _NET_ACTIVE_WINDOW naming it.)
        warm_up.write_line("close");
        warm_up.wait_exit(std::chrono::seconds(5));
        return;
      }
    }
    error_ = "openbox does not map windows";
  }
  ~XSession() {
    wm_.reset();
    xvfb_.reset();
    if (!config_dir_.empty()) std::filesystem::remove_all(config_dir_);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }
  const std::string& skip_reason() const { return skip_reason_; }
  const std::string& error() const { return error_; }

  // A window of another process, shown; null when it did not come up.
  std::unique_ptr<Child> open_window(const std::string& mode, int x, int y, int width, int height) {
    auto w = std::make_unique<Child>(
        std::vector<std::string>{test_program("quillet-test-window"), "--mode", mode, "--x",
                                 std::to_string(x), "--y", std::to_string(y), "--width",
                                 std::to_string(width), "--height", std::to_string(height)},
        fakes::ChildOptions{.env = {{"DISPLAY", display_}}});
    auto line = w->read_line();
    if (!line || line->rfind("mapped ", 0) != 0) return nullptr;
    return w;
  }

 private:
  bool window_manager_running() const {
    return root_window_property("_NET_SUPPORTING_WM_CHECK", false) > 0;
  }

  // The window a root-window property names: 0 when it names none, -1 when it is missing (or, with
  // `missing_is_none`, 0).
  long root_window_property(const char* name, bool missing_is_none) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    long out = missing_is_none ? 0 : -1;
    if (!xcb_connection_has_error(c)) {
      xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
      if (a) {
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (p && xcb_get_property_value_length(p) == 4) {
          out = *static_cast<const xcb_window_t*>(xcb_get_property_value(p));
        }
        std::free(p);
      }
      std::free(a);
    }
    xcb_disconnect(c);
    return out;
  }

  std::unique_ptr<Child> xvfb_, wm_;
  std::string display_, skip_reason_, error_;
  std::filesystem::path config_dir_;
};

}  // namespace desktop_env
