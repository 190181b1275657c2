#pragma once
// A draw recorded for painting later, with the box of the images it painted from. A web view
// paints its page from one image the size of the page it last drew, but not always only within
// it: drawn without compositing it fills the whole area it is given with that image and the
// SOURCE operator, clearing what lies outside. The recording's ink then covers that whole area,
// whatever the image's size; the image's own extents still tell which page it is.
//
// Thread: the GTK loop (it records a widget's draw).

#include <cairo.h>

#include <functional>
#include <optional>

namespace shell::gtk {

class RecordedPicture {
 public:
  // Records `draw` clipped to (0, 0, width, height) of its user space.
  RecordedPicture(double width, double height, const std::function<void(cairo_t*)>& draw);
  ~RecordedPicture();
  RecordedPicture(const RecordedPicture&) = delete;
  RecordedPicture& operator=(const RecordedPicture&) = delete;

  // The recording, to paint from.
  cairo_surface_t* surface() const { return recording_; }
  // The box the images the draw painted from cover at their places, unclipped; none when it
  // painted only colours and gradients.
  const std::optional<cairo_rectangle_t>& image_extents() const { return image_extents_; }

 private:
  static void on_drawn(cairo_surface_t* observer, cairo_surface_t* target, void* data);

  cairo_surface_t* recording_;
  cairo_t* recorder_ = nullptr;  // only while `draw` runs
  std::optional<cairo_rectangle_t> image_extents_;
};

}  // namespace shell::gtk
