// The window's input and bounding shapes from the parts its page draws.

#include "shell/gtk/window_shape.h"

#include <gdk/gdkx.h>

#include <cstdint>

#include "shell/gtk/x11_desktop.h"

namespace shell::gtk {

namespace {

// The longest a drawn part waits to be painted before it enters the bounding shape anyway.
constexpr guint kPaintWaitMs = 1500;

cairo_region_t* region_of(const std::vector<ScreenRect>& rects) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : rects) {
    cairo_rectangle_int_t box{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &box);
  }
  return region;
}

std::vector<ScreenRect> rects_of(const cairo_region_t* region) {
  std::vector<ScreenRect> rects;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t b;
    cairo_region_get_rectangle(region, i, &b);
    rects.push_back({b.x, b.y, b.width, b.height});
  }
  return rects;
}

// What a window drawn again into an image shows of a part.
enum class Painted { Yes, No, Unknown };

// Whether every pixel of `part` (logical pixels) is painted in what the window shows now: the
// window drawn again into an image, where no pixel of the part may be clear. A view that cannot
// be drawn into an image (its picture lives on the graphics side) leaves it all clear: unknown.
Painted painted(GtkWidget* window, const cairo_region_t* part) {
  cairo_rectangle_int_t box;
  cairo_region_get_extents(part, &box);
  if (box.width <= 0 || box.height <= 0) return Painted::Yes;
  GdkWindow* gdk = gtk_widget_get_window(window);
  int scale = gdk ? gdk_window_get_scale_factor(gdk) : 1;
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.width * scale, box.height * scale);
  cairo_surface_set_device_scale(image, scale, scale);
  cairo_t* cr = cairo_create(image);
  cairo_translate(cr, -box.x, -box.y);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  auto clear = [&](int x, int y) {
    return (reinterpret_cast<const uint32_t*>(data + y * stride)[x] >> 24) == 0;
  };
  bool any = false;
  for (int y = 0; !any && y < box.height * scale; ++y) {
    for (int x = 0; x < box.width * scale; ++x) {
      if (!clear(x, y)) {
        any = true;
        break;
      }
    }
  }
  bool all = any;
  for (int i = 0; all && i < cairo_region_num_rectangles(part); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(part, i, &r);
    for (int y = (r.y - box.y) * scale; all && y < (r.y - box.y + r.height) * scale; ++y) {
      for (int x = (r.x - box.x) * scale; x < (r.x - box.x + r.width) * scale; ++x) {
        if (clear(x, y)) {
          all = false;
          break;
        }
      }
    }
  }
  cairo_surface_destroy(image);
  return !any ? Painted::Unknown : all ? Painted::Yes : Painted::No;
}

}  // namespace

WindowShape::WindowShape(GtkWidget* window)
    : window_(window), screen_(gtk_widget_get_screen(window)) {
  composited_handler_ = g_signal_connect(screen_, "composited-changed",
                                         G_CALLBACK(&WindowShape::on_composited_changed), this);
  realize_handler_ =
      g_signal_connect(window_, "realize", G_CALLBACK(&WindowShape::on_realize), this);
}

WindowShape::~WindowShape() {
  stop_waiting();
  if (composited_handler_) g_signal_handler_disconnect(screen_, composited_handler_);
  if (realize_handler_) g_signal_handler_disconnect(window_, realize_handler_);
}

void WindowShape::on_realize(GtkWidget*, gpointer data) {
  auto* self = static_cast<WindowShape*>(data);
  // A new X window shows nothing yet: its parts enter as they are painted.
  self->shown_ = std::vector<ScreenRect>{};
  self->apply();
}

void WindowShape::on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<WindowShape*>(data)->apply();
}

void WindowShape::set_drawn(std::vector<ScreenRect> input, std::vector<ScreenRect> drawn) {
  input_ = std::move(input);
  drawn_ = std::move(drawn);
  // New parts count the window's paints from here.
  paints_ = 0;
  seen_painted_ = false;
  apply();
}

void WindowShape::set_click_through(bool on) {
  click_through_ = on;
  apply_input();
}

void WindowShape::shift_drawn(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  for (auto* rects : {&input_, &drawn_, &shown_}) {
    if (!*rects) continue;
    for (auto& r : **rects) {
      r.x += dx;
      r.y += dy;
    }
  }
  apply();
}

void WindowShape::apply_input() {
  if (click_through_) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, none);
    cairo_region_destroy(none);
    return;
  }
  // Null is the whole window.
  cairo_region_t* input = input_ ? region_of(*input_) : nullptr;
  gtk_widget_input_shape_combine_region(window_, input);
  if (input) cairo_region_destroy(input);
}

void WindowShape::apply_bounding() {
  // The bounding shape goes to the server directly: GDK sets a toplevel's only once its clip
  // has been computed anew, which may be long after.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;
  std::optional<std::vector<ScreenRect>> bounding;
  bool waits = false;
  if (drawn_ && !gdk_screen_is_composited(screen_)) {
    cairo_region_t* now = region_of(*drawn_);
    if (shown_) {
      // What is no longer drawn leaves at once; what is new waits for its paint.
      cairo_region_t* added = region_of(*drawn_);
      cairo_region_t* before = region_of(*shown_);
      cairo_region_subtract(added, before);
      // Where the picture cannot be read back, two frames painted since the page drew it.
      bool in = cairo_region_is_empty(added);
      if (!in && paints_ > 0) {
        // Seen painted, it enters after the next paint: the check reads the view's picture,
        // which the window may not have painted yet.
        if (seen_painted_) {
          in = true;
        } else {
          Painted seen = painted(window_, added);
          seen_painted_ = seen == Painted::Yes;
          in = seen == Painted::Unknown && paints_ >= 2;
        }
      }
      if (!in) {
        cairo_region_intersect(now, before);
        waits = true;
      }
      cairo_region_destroy(before);
      cairo_region_destroy(added);
    }
    shown_ = rects_of(now);
    cairo_region_destroy(now);
    int scale = gdk_window_get_scale_factor(gdk);
    bounding.emplace();
    for (const auto& r : *shown_) {
      bounding->push_back({r.x * scale, r.y * scale, r.width * scale, r.height * scale});
    }
  } else {
    shown_ = drawn_;
  }
  if (!waits) {
    paints_ = 0;
    seen_painted_ = false;
  }
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  x11_set_bounding_shape(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk),
                         bounding);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (waits) {
    await_paint();
  } else {
    stop_waiting();
  }
}

void WindowShape::await_paint() {
  // A paint of the new parts is asked for, in case the view painted them before they were told.
  cairo_region_t* added = region_of(*drawn_);
  cairo_region_t* before = region_of(*shown_);
  cairo_region_subtract(added, before);
  gtk_widget_queue_draw_region(window_, added);
  cairo_region_destroy(before);
  cairo_region_destroy(added);
  if (!paint_handler_) {
    clock_ = gtk_widget_get_frame_clock(window_);
    if (clock_) {
      g_object_ref(clock_);
      paint_handler_ =
          g_signal_connect(clock_, "after-paint", G_CALLBACK(&WindowShape::on_after_paint), this);
    }
  }
  if (!wait_timeout_) {
    wait_timeout_ = g_timeout_add(
        kPaintWaitMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<WindowShape*>(data);
          self->wait_timeout_ = 0;
          // Never painted: in all the same rather than missing for good.
          self->shown_.reset();
          self->stop_waiting();
          self->apply_bounding();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void WindowShape::stop_waiting() {
  if (paint_handler_) {
    g_signal_handler_disconnect(clock_, paint_handler_);
    paint_handler_ = 0;
  }
  if (clock_) {
    g_object_unref(clock_);
    clock_ = nullptr;
  }
  if (wait_timeout_) {
    g_source_remove(wait_timeout_);
    wait_timeout_ = 0;
  }
}

void WindowShape::on_after_paint(GdkFrameClock*, gpointer data) {
  auto* self = static_cast<WindowShape*>(data);
  // The frame is on the window now: the parts it painted may enter.
  ++self->paints_;
  self->apply_bounding();
}

}  // namespace shell::gtk
