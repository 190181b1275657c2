// A recorded draw and the box of the images it painted from, for the ways a web view paints its
// page: drawn without compositing (its image fills the whole area given, with the SOURCE
// operator), composited (an image read back upside down, painted over), moved by the draw's own
// transformation; a draw of colours only has no image; the recording paints as it was drawn.

#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/recorded_picture.h"

namespace {

using shell::gtk::RecordedPicture;

// An opaque image of the given size, filled with one colour.
cairo_surface_t* image(int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

struct Box {
  double x, y, width, height;
};

struct Case {
  std::string name;
  std::function<void(cairo_t*)> draw;
  std::optional<Box> images;
};

// The area a 380 × 153 window gives the view; the page's image is 112 × 136.
constexpr double kWidth = 380, kHeight = 153;

const Case kCases[] = {
    {"without_compositing_filled_whole_with_source",
     [](cairo_t* cr) {
       cairo_surface_t* page = image(112, 136);
       cairo_set_source_surface(cr, page, 0, 0);
       cairo_rectangle(cr, 0, 0, kWidth, kHeight);
       cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
       cairo_fill(cr);
       cairo_surface_destroy(page);
     },
     Box{0, 0, 112, 136}},
    {"composited_read_back_upside_down",
     [](cairo_t* cr) {
       cairo_surface_t* page = image(112, 136);
       cairo_pattern_t* pattern = cairo_pattern_create_for_surface(page);
       cairo_matrix_t flip;
       cairo_matrix_init(&flip, 1, 0, 0, -1, 0, 136);
       cairo_pattern_set_matrix(pattern, &flip);
       cairo_set_source(cr, pattern);
       cairo_rectangle(cr, 0, -17, kWidth, kHeight);
       cairo_fill(cr);
       cairo_pattern_destroy(pattern);
       cairo_surface_destroy(page);
     },
     Box{0, 0, 112, 136}},
    {"moved_by_the_draws_transformation",
     [](cairo_t* cr) {
       cairo_save(cr);
       cairo_translate(cr, 20, 10);
       cairo_surface_t* page = image(100, 50);
       cairo_set_source_surface(cr, page, 0, 0);
       cairo_paint(cr);
       cairo_surface_destroy(page);
       cairo_restore(cr);
     },
     Box{20, 10, 100, 50}},
    {"two_images_united",
     [](cairo_t* cr) {
       cairo_surface_t* a = image(40, 40);
       cairo_surface_t* b = image(30, 60);
       cairo_set_source_surface(cr, a, 0, 0);
       cairo_paint(cr);
       cairo_set_source_surface(cr, b, 100, 20);
       cairo_mask_surface(cr, b, 100, 20);
       cairo_surface_destroy(a);
       cairo_surface_destroy(b);
     },
     Box{0, 0, 130, 80}},
    {"colours_only",
     [](cairo_t* cr) {
       cairo_set_source_rgba(cr, 0, 0, 0, 0);
       cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
       cairo_paint(cr);
     },
     std::nullopt},
};

class RecordedPictureTest : public ::testing::TestWithParam<Case> {};

TEST_P(RecordedPictureTest, TellsTheBoxOfTheImagesPaintedFrom) {
  const Case& c = GetParam();
  RecordedPicture picture(kWidth, kHeight, c.draw);
  const auto& got = picture.image_extents();
  ASSERT_EQ(got.has_value(), c.images.has_value());
  if (!got) return;
  // Ink extents may take in one more pixel on a side.
  EXPECT_NEAR(got->x, c.images->x, 1);
  EXPECT_NEAR(got->y, c.images->y, 1);
  EXPECT_NEAR(got->width, c.images->width, 1.5);
  EXPECT_NEAR(got->height, c.images->height, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Draws, RecordedPictureTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The recording paints what was drawn, within the area it was given: the image where it was,
// clear beside it, nothing beyond the area.
TEST(RecordedPicture, PaintsWhatWasDrawn) {
  RecordedPicture picture(kWidth, kHeight, kCases[0].draw);
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
  cairo_t* cr = cairo_create(screen);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, picture.surface(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, 0, 0, 400, 200);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(screen);
  auto pixel = [&](int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(screen) + y * cairo_image_surface_get_stride(screen);
    return reinterpret_cast<const uint32_t*>(row)[x];
  };
  EXPECT_EQ(pixel(50, 50), 0xff00ff00u);   // the image
  EXPECT_EQ(pixel(200, 50), 0x00000000u);  // cleared by the draw, beside the image
  EXPECT_EQ(pixel(390, 50), 0x00000000u);  // beyond the area: nothing recorded
  cairo_surface_destroy(screen);
}

}  // namespace
