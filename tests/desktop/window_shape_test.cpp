// The companion window's X shapes on a real X desktop (x_session.h, openbox), read back from the
// server with the XShape extension: the parts a page draws are the input shape always, and the
// bounding shape only while no compositing manager runs; a compositor that starts or stops is
// followed; click-through empties the input shape; GDK_SCALE 2 doubles every part.

#include <gtest/gtest.h>

// Xlib's macros, which x_session.h takes back, are still needed to read the shape extension's
// declarations.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "x_display_fixture.h"

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_geometry.h"

namespace {

using desktop_env::Child;
using desktop_env::eventually;
using shell::ScreenRect;

// A set of pixels, compared whatever the bands the server cut it into.
class Region {
 public:
  explicit Region(const std::vector<ScreenRect>& rects) : region_(cairo_region_create()) {
    for (const auto& r : rects) {
      cairo_rectangle_int_t box{r.x, r.y, r.width, r.height};
      cairo_region_union_rectangle(region_, &box);
    }
  }
  Region(const Region& other) : region_(cairo_region_copy(other.region_)) {}
  Region& operator=(const Region&) = delete;
  ~Region() { cairo_region_destroy(region_); }
  friend bool operator==(const Region& a, const Region& b) {
    return cairo_region_equal(a.region_, b.region_);
  }
  friend std::ostream& operator<<(std::ostream& out, const Region& r) {
    out << "[";
    for (int i = 0; i < cairo_region_num_rectangles(r.region_); ++i) {
      cairo_rectangle_int_t b;
      cairo_region_get_rectangle(r.region_, i, &b);
      out << (i ? " " : "") << b.x << "," << b.y << " " << b.width << "x" << b.height;
    }
    return out << "]";
  }

 private:
  cairo_region_t* region_;
};

class WindowShapeTest : public desktop_env::XDisplayTest {
 protected:
  // The geometry program at a GDK scale, shown, with its X window id.
  std::unique_ptr<Child> shaped_window(int scale) {
    auto w = geometry_window(scale);
    if (!w || !w->write_line("xid")) return nullptr;
    auto id = w->read_line(std::chrono::seconds(5));
    if (!id) return nullptr;
    window_ = std::stoul(*id);
    return w;
  }

  // No compositing manager runs (one stopped before may still hold the screen for a moment).
  bool no_compositor() {
    Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", 0);
    return eventually([&] { return XGetSelectionOwner(display_, selection) == 0; });
  }

  // One of the window's shapes as the server has it.
  Region shape(int kind) {
    int count = 0, ordering = 0;
    XRectangle* list = XShapeGetRectangles(display_, window_, kind, &count, &ordering);
    std::vector<ScreenRect> rects;
    for (int i = 0; i < count; ++i) {
      rects.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
    }
    if (list) XFree(list);
    return Region(rects);
  }

  // Both shapes once they are `input` and `bounding`; false when they do not become so.
  bool shapes_become(const Region& input, const Region& bounding) {
    return eventually(
        [&] { return shape(ShapeInput) == input && shape(ShapeBounding) == bounding; });
  }

  // A compositing manager on the session's screen, running once the screen's selection is held.
  std::unique_ptr<Child> start_compositor() {
    auto c =
        std::make_unique<Child>(std::vector<std::string>{"xcompmgr"},
                                fakes::ChildOptions{.env = {{"DISPLAY", session_->display()}}});
    Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", 0);
    if (!eventually([&] { return XGetSelectionOwner(display_, selection) != 0; })) return nullptr;
    return c;
  }

  unsigned long window_ = 0;
};

const ScreenRect kCharacter{8, 8, 96, 96};
const ScreenRect kPill{14, 108, 84, 20};

std::string shape_command(const std::vector<ScreenRect>& rects) {
  std::string line = "shape";
  for (const auto& r : rects) {
    line += " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) +
            " " + std::to_string(r.height);
  }
  return line;
}

TEST_F(WindowShapeTest, TheDrawnPartsAreTheShapesWithoutACompositorAndTheInputShapeWithOne) {
  struct Case {
    const char* what;
    std::optional<std::vector<ScreenRect>> drawn;  // none: never given
    bool click_through;
    std::vector<ScreenRect> input, bounding_alone;  // logical pixels, without a compositor
  };
  const std::vector<ScreenRect> whole{{0, 0, 112, 136}};
  const Case cases[] = {
      {"before the page says: the whole window", std::nullopt, false, whole, whole},
      {"the character and its pill",
       std::vector{kCharacter, kPill},
       false,
       {kCharacter, kPill},
       {kCharacter, kPill}},
      {"parts that overlap",
       std::vector{kCharacter, ScreenRect{90, 90, 20, 30}},
       false,
       {kCharacter, {90, 90, 20, 30}},
       {kCharacter, {90, 90, 20, 30}}},
      {"click-through: nothing takes the pointer", std::vector{kCharacter}, true, {}, {kCharacter}},
      {"nothing drawn", std::vector<ScreenRect>{}, false, {}, {}},
  };
  for (int scale : {1, 2}) {
    auto device = [scale](std::vector<ScreenRect> rects) {
      for (auto& r : rects) r = {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
      return Region(rects);
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at GDK_SCALE=" + std::to_string(scale));
      ASSERT_TRUE(no_compositor()) << "the last compositor did not stop";
      auto w = shaped_window(scale);
      ASSERT_TRUE(w) << "the window did not come up";
      if (c.drawn) {
        ASSERT_TRUE(w->command(shape_command(*c.drawn)));
      }
      if (c.click_through) {
        ASSERT_TRUE(w->command("click-through on"));
      }
      Region input = device(c.input);
      Region whole_window = device(whole);
      EXPECT_TRUE(shapes_become(input, device(c.bounding_alone)))
          << "without a compositor: input " << shape(ShapeInput) << ", bounding "
          << shape(ShapeBounding);

      auto compositor = start_compositor();
      ASSERT_TRUE(compositor) << "xcompmgr did not start";
      EXPECT_TRUE(shapes_become(input, whole_window))
          << "with a compositor: input " << shape(ShapeInput) << ", bounding "
          << shape(ShapeBounding);
      compositor.reset();
      EXPECT_TRUE(shapes_become(input, device(c.bounding_alone)))
          << "once the compositor stopped: input " << shape(ShapeInput) << ", bounding "
          << shape(ShapeBounding);
    }
  }
}

TEST_F(WindowShapeTest, ClickThroughOffGivesTheDrawnPartsBackToThePointer) {
  auto w = shaped_window(1);
  ASSERT_TRUE(w) << "the window did not come up";
  ASSERT_TRUE(w->command(shape_command({kCharacter})));
  ASSERT_TRUE(w->command("click-through on"));
  EXPECT_TRUE(shapes_become(Region({}), Region({kCharacter})));
  ASSERT_TRUE(w->command("click-through off"));
  EXPECT_TRUE(shapes_become(Region({kCharacter}), Region({kCharacter})));
}

}  // namespace
