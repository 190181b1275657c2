// Where a page may put its own window: on the virtual screen, whatever it asks for.

#include <gtest/gtest.h>

#include "shell/window_geometry.h"

namespace {

using shell::ScreenRect;
using shell::WindowPoint;
using shell::WindowSize;

TEST(WindowGeometry, TheVirtualScreenHoldsEveryMonitor) {
  struct Case {
    const char* what;
    std::vector<ScreenRect> monitors;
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
  const ScreenRect two{-1280, 0, 3200, 1224};
  struct SizeCase {
    const char* what;
    WindowSize asked;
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
    WindowSize outer;
    WindowPoint kept;
  };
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

}  // namespace
