// A draw recorded through an observer that, at each operation, measures the image the draw
// paints from: its source pattern painted alone, with the same transformation, into a recording
// of its own, whose ink is then the image's box whatever the operator and the area filled.

#include "shell/gtk/recorded_picture.h"

#include <algorithm>

namespace shell::gtk {

namespace {

cairo_rectangle_t united(const cairo_rectangle_t& a, const cairo_rectangle_t& b) {
  double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  double right = std::max(a.x + a.width, b.x + b.width);
  double bottom = std::max(a.y + a.height, b.y + b.height);
  return {x, y, right - x, bottom - y};
}

}  // namespace

RecordedPicture::RecordedPicture(double width, double height,
                                 const std::function<void(cairo_t*)>& draw)
    : recording_(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr)) {
  cairo_surface_t* observer =
      cairo_surface_create_observer(recording_, CAIRO_SURFACE_OBSERVER_NORMAL);
  cairo_surface_observer_add_paint_callback(observer, &RecordedPicture::on_drawn, this);
  cairo_surface_observer_add_mask_callback(observer, &RecordedPicture::on_drawn, this);
  cairo_surface_observer_add_fill_callback(observer, &RecordedPicture::on_drawn, this);
  recorder_ = cairo_create(observer);
  cairo_rectangle(recorder_, 0, 0, width, height);
  cairo_clip(recorder_);
  draw(recorder_);
  cairo_destroy(recorder_);
  recorder_ = nullptr;
  cairo_surface_finish(observer);
  cairo_surface_destroy(observer);
}

RecordedPicture::~RecordedPicture() {
  cairo_surface_destroy(recording_);
}

// Runs inside the operation, while the recorder still holds its source and transformation.
void RecordedPicture::on_drawn(cairo_surface_t*, cairo_surface_t*, void* data) {
  auto* self = static_cast<RecordedPicture*>(data);
  cairo_pattern_t* source = cairo_get_source(self->recorder_);
  if (cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SURFACE) return;
  cairo_surface_t* probe = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(probe);
  cairo_matrix_t ctm;
  cairo_get_matrix(self->recorder_, &ctm);
  cairo_set_matrix(cr, &ctm);
  cairo_set_source(cr, source);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_rectangle_t box{};
  cairo_recording_surface_ink_extents(probe, &box.x, &box.y, &box.width, &box.height);
  cairo_surface_destroy(probe);
  if (box.width <= 0 || box.height <= 0) return;
  self->image_extents_ = self->image_extents_ ? united(*self->image_extents_, box) : box;
}

}  // namespace shell::gtk
