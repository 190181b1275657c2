// Where a page may put its own window: on the virtual screen, whatever it asks for.

#include <gtest/gtest.h>

#include "shell/window_geometry.h"

namespace {

using shell::ScreenRect;
using shell::WindowPoint;
using shell::WindowSize;

// Each row compares the smallest rectangle around all monitors, written as x, y, width, height.
// With one monitor left of the primary, the left edge is -1280 and the right edge 1920, so the
// width is 3200. The lower monitor ends at 200 + 1024 = 1224, and that is the height, since the
// top edge stays at 0.
TEST(WindowGeometry, TheVirtualScreenHoldsEveryMonitor) {
  struct Case {
    const char* what;
    std::vector<ScreenRect> monitors;
    // nullopt is the answer for an empty list, so a caller can tell "no screen known" from a real
    // rectangle.
    std::optional<ScreenRect> screen;
  };
  const Case cases[] = {
      {"one monitor", {{0, 0, 1920, 1080}}, ScreenRect{0, 0, 1920, 1080}},
      {"side by side", {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}}, ScreenRect{0, 0, 4480, 1440}},
      {"one left of the primary",
       {{0, 0, 1920, 1080}, {-1280, 200, 1280, 1024}},
       ScreenRect{-1280, 0, 3200, 1224}},
      {"an empty monitor is skipped",
       {{0, 0, 0, 0}, {100, 100, 800, 600}},
       ScreenRect{100, 100, 800, 600}},
      {"no monitor", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::virtual_screen(c.monitors), c.screen);
  }
}

TEST(WindowGeometry, SizesAndPositionsStayOnTheVirtualScreen) {
  // The same screen as the row above with a monitor left of the primary: it runs from x = -1280 to
  // 1920 and from y = 0 to 1224.
  const ScreenRect two{-1280, 0, 3200, 1224};
  struct SizeCase {
    const char* what;
    WindowSize asked;
    // Device pixels per logical pixel. The asked and kept sizes are logical while the screen is in
    // device pixels, so at scale 2 the widest size is 3200 / 2 = 1600.
    int scale;
    WindowSize kept;
  };
  const SizeCase sizes[] = {
      {"a size that fits", {232, 300}, 1, {232, 300}},
      {"9,999,999 in both", {9'999'999, 9'999'999}, 1, {3200, 1224}},
      {"logical pixels at scale 2", {9'999'999, 100}, 2, {1600, 100}},
      {"nothing below one pixel", {0, -5}, 1, {1, 1}},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::clamp_window_size(c.asked, two, c.scale), c.kept);
  }

  struct PointCase {
    const char* what;
    WindowPoint asked;
    // The window's full size in the screen's own pixels; the position is limited so that the far
    // edges fit too.
    WindowSize outer;
    WindowPoint kept;
  };
  // The largest x is 1920 - 112 = 1808 and the largest y is 1224 - 136 = 1088. A window larger
  // than the screen cannot fit either way, and then the top-left corner (-1280, 0) wins over the
  // right and bottom limits.
  const PointCase points[] = {
      {"inside", {100, 200}, {112, 136}, {100, 200}},
      {"on the left monitor", {-1200, 50}, {112, 136}, {-1200, 50}},
      {"far right and below", {9'999'999, 9'999'999}, {112, 136}, {1808, 1088}},
      {"far left and above", {-9'999'999, -9'999'999}, {112, 136}, {-1280, 0}},
      {"hanging over the right edge", {1900, 10}, {112, 136}, {1808, 10}},
      {"a window larger than the screen", {500, 500}, {4000, 2000}, {-1280, 0}},
  };
  for (const auto& c : points) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::clamp_window_position(c.asked, c.outer, two), c.kept);
  }
}

// Two monitors side by side on a 3840×1080 screen; struts are measured from the screen's edges.
TEST(WindowGeometry, ADockShrinksTheWorkAreaOfTheMonitorItStandsOn) {
  const ScreenRect left{0, 0, 1920, 1080}, right{1920, 0, 1920, 1080};
  const shell::WindowSize screen{3840, 1080};
  // The range is inclusive: 3839 is the last column of a screen 3840 wide, and a panel from 1920
  // does not touch the left monitor, which ends at column 1919.
  auto bottom = [](int height, int from_x, int to_x) {
    shell::Strut s;
    s.bottom = height;
    s.bottom_start_x = from_x;
    s.bottom_end_x = to_x;
    return s;
  };
  shell::Strut whole_left;  // _NET_WM_STRUT only: the whole left edge
  whole_left.left = 48;
  // One below the largest int, so that an inclusive end plus one still fits in an int.
  whole_left.left_end_y = INT32_MAX - 1;
  struct Case {
    const char* what;
    std::vector<shell::Strut> struts;
    ScreenRect left_area, right_area;
  };
  // A work area stays one rectangle, so a panel under part of a monitor lowers the whole bottom
  // edge: columns 2000 to 2100 at height 60 give 1080 - 60 = 1020 for all of the right monitor.
  // Struts on the same edge do not add up. The left strut of 48 moves x to 48 and takes the same
  // from the width, 1920 - 48 = 1872.
  const Case cases[] = {
      {"no dock", {}, left, right},
      {"a panel under the right monitor", {bottom(40, 1920, 3839)}, left, {1920, 0, 1920, 1040}},
      {"a panel under both", {bottom(40, 0, 3839)}, {0, 0, 1920, 1040}, {1920, 0, 1920, 1040}},
      {"a short panel under the left one's middle",
       {bottom(32, 600, 1300)},
       {0, 0, 1920, 1048},
       right},
      {"a panel along the screen's left edge", {whole_left}, {48, 0, 1872, 1080}, right},
      {"two panels, the larger counts",
       {bottom(40, 1920, 3839), bottom(60, 2000, 2100)},
       left,
       {1920, 0, 1920, 1020}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::work_area_of(left, screen, c.struts), c.left_area);
    EXPECT_EQ(shell::work_area_of(right, screen, c.struts), c.right_area);
  }
}

TEST(WindowGeometry, AWindowBelongsToTheMonitorHoldingMostOfIt) {
  const std::vector<ScreenRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
  struct Case {
    const char* what;
    ScreenRect window;
    // An index into `monitors`, or nullopt when the window covers no part of them.
    std::optional<std::size_t> monitor;
  };
  // The overlap decides: at x = 1900 only 20 columns lie on the left monitor and 92 on the right.
  // At 1864 both hold 56, and the tie goes to the earlier index. A window at 3840 starts just past
  // the last column, so its overlap is zero.
  const Case cases[] = {
      {"inside the left", {100, 100, 112, 136}, 0},
      {"mostly on the right", {1900, 100, 112, 136}, 1},
      {"half and half: the first", {1864, 100, 112, 136}, 0},
      {"touching the right edge from outside", {3840, 0, 112, 136}, std::nullopt},
      {"below both", {100, 2000, 112, 136}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::monitor_of_window(monitors, c.window), c.monitor);
  }
}

TEST(WindowGeometry, AWindowLeftWithoutAMonitorComesIntoThePrimaryWorkArea) {
  const std::vector<ScreenRect> one{{0, 0, 1920, 1080}};
  // The work area ends 40 pixels above the monitor's bottom, which shows that a rescued window is
  // fitted to this rectangle and not to the whole monitor.
  const ScreenRect work{0, 0, 1920, 1040};
  struct Case {
    const char* what;
    ScreenRect window;
    std::optional<WindowPoint> moved_to;
  };
  // nullopt leaves the window where it is: at x = 1850 its centre is 1850 + 56 = 1906, still left
  // of 1920, although its edge reaches 1962. A lost window moves no further than needed: x = 3500
  // becomes 1920 - 112 = 1808, y = 900 stays because 900 + 136 = 1036 fits, and y = 1000 becomes
  // 1040 - 136 = 904.
  const Case cases[] = {
      {"still on its monitor", {1784, 880, 112, 136}, std::nullopt},
      {"its centre still on the monitor, its edge over", {1850, 900, 112, 136}, std::nullopt},
      {"on the monitor that went away", {3500, 900, 112, 136}, WindowPoint{1808, 900}},
      {"below the task bar's monitor", {3500, 1000, 112, 136}, WindowPoint{1808, 904}},
      {"far left", {-1800, 100, 112, 136}, WindowPoint{0, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::rescue_position(one, c.window, work), c.moved_to);
  }
}

}  // namespace
