// A test fixture on the test desktop: one X session for the suite, a display connection for each
// test, and the geometry program started on that desktop at a GDK scale. The window tests share
// it so that each starts its desktop and its GTK window the same way.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "x_session.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace desktop_env {

class XDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = std::make_unique<XSession>(); }
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override {
    if (!session_->skip_reason().empty()) GTEST_SKIP() << session_->skip_reason();
    ASSERT_TRUE(session_->error().empty()) << session_->error();
    display_ = XOpenDisplay(session_->display().c_str());
    ASSERT_TRUE(display_);
    // A window that goes away between two requests is an error for this connection, not the end.
    XSetErrorHandler(count_x_error);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // The geometry program on this desktop at a GDK scale, once its window is shown.
  static std::unique_ptr<Child> geometry_window(int scale) {
    auto w =
        std::make_unique<Child>(std::vector<std::string>{test_program("quillet-test-geometry")},
                                fakes::ChildOptions{.env = {{"DISPLAY", session_->display()},
                                                            {"GDK_BACKEND", "x11"},
                                                            {"GDK_SCALE", std::to_string(scale)},
                                                            {"NO_AT_BRIDGE", "1"}}});
    if (w->read_line(std::chrono::seconds(20)) != "ready") return nullptr;
    return w;
  }

  static inline std::unique_ptr<XSession> session_;
  Display* display_ = nullptr;
};

}  // namespace desktop_env
