// What the companion window's placement reads from and does to a real X desktop: the RandR
// monitors with their names and work areas, and a window's position and size set and read back
// in device pixels at GDK_SCALE 1 and 2 (x_session.h: two monitors, openbox).

#include <gtest/gtest.h>

#include "x_display_fixture.h"

#include <memory>
#include <string>

#include "shell/gtk/x11_desktop.h"

namespace {

using desktop_env::Child;
using desktop_env::eventually;
using shell::ScreenRect;
using shell::gtk::X11Monitor;

class WindowPlacementTest : public desktop_env::XDisplayTest {
 protected:
  std::vector<X11Monitor> monitors() { return shell::gtk::read_x11_monitors(display_); }
};

TEST_F(WindowPlacementTest, BothMonitorsHaveTheirNamesAndRectangles) {
  const std::vector<X11Monitor> expected{
      {"QUILLET-LEFT", true, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {"QUILLET-RIGHT", false, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}},
  };
  EXPECT_EQ(monitors(), expected);
}

TEST_F(WindowPlacementTest, ADocksStrutShrinksOnlyTheWorkAreaOfItsMonitor) {
  auto dock = session_->open_window("dock", 1920, 1040, 1920, 40);
  ASSERT_TRUE(dock) << "the dock did not appear";
  const ScreenRect right_less_dock{1920, 0, 1920, 1040};
  EXPECT_TRUE(eventually([&] {
    auto m = monitors();
    return m.size() == 2 && m[1].work_area == right_less_dock;
  })) << "right work area: "
      << monitors().at(1).work_area.height;
  auto m = monitors();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].work_area, (ScreenRect{0, 0, 1920, 1080})) << "the left monitor keeps its whole";
  EXPECT_EQ(m[1].rect, (ScreenRect{1920, 0, 1920, 1080})) << "the monitor itself stays whole";

  dock->write_line("close");
  dock->wait_exit(std::chrono::seconds(10));
  EXPECT_TRUE(eventually([&] {
    auto after = monitors();
    return after.size() == 2 && after[1].work_area == after[1].rect;
  })) << "the strut goes with its dock";
}

// Set, then read at once: what was set comes back, to the device pixel.
TEST_F(WindowPlacementTest, PositionAndSizeRoundTripAtScaleOneAndTwo) {
  struct Case {
    const char* what;
    int x, y;           // device pixels
    int width, height;  // logical pixels
  };
  const Case cases[] = {
      {"the resting size at scale 3", 1784, 880, 112, 136},
      {"odd pixels and the resting size at scale 2", 1001, 333, 100, 104},
      {"on the right monitor, grown for the card", 3001, 417, 380, 300},
      {"back to rest", 1783, 879, 112, 136},
  };
  for (int scale : {1, 2}) {
    SCOPED_TRACE("GDK_SCALE=" + std::to_string(scale));
    auto w = geometry_window(scale);
    ASSERT_TRUE(w) << "the geometry window did not come up";
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // As the placement does: resize, read the new size, move, read the place.
      const std::string size =
          std::to_string(c.width * scale) + " " + std::to_string(c.height * scale);
      ASSERT_TRUE(w->command("resize " + std::to_string(c.width) + " " + std::to_string(c.height)));
      ASSERT_TRUE(w->write_line("read"));
      auto resized = w->read_line(std::chrono::seconds(5));
      ASSERT_TRUE(resized);
      EXPECT_TRUE(resized->ends_with(" " + size)) << *resized;
      ASSERT_TRUE(w->command("move " + std::to_string(c.x) + " " + std::to_string(c.y)));
      ASSERT_TRUE(w->write_line("read"));
      EXPECT_EQ(w->read_line(std::chrono::seconds(5)),
                std::to_string(c.x) + " " + std::to_string(c.y) + " " + size);
    }
    // A hidden window keeps the odd position it was given and shows there.
    ASSERT_TRUE(w->command("hide"));
    ASSERT_TRUE(w->command("move 1501 701"));
    ASSERT_TRUE(w->write_line("read"));
    EXPECT_EQ(w->read_line(std::chrono::seconds(5)),
              "1501 701 " + std::to_string(112 * scale) + " " + std::to_string(136 * scale));
    ASSERT_TRUE(w->command("show"));
    ASSERT_TRUE(w->write_line("read"));
    EXPECT_EQ(w->read_line(std::chrono::seconds(5)),
              "1501 701 " + std::to_string(112 * scale) + " " + std::to_string(136 * scale))
        << "shown where it was put";
  }
}

}  // namespace
