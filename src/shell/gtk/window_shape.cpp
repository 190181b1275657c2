// The window's input and bounding shapes from the parts its page draws.

#include "shell/gtk/window_shape.h"

#include <gdk/gdkx.h>

#include "shell/gtk/x11_desktop.h"

namespace shell::gtk {

namespace {

cairo_region_t* region_of(const std::vector<ScreenRect>& rects) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : rects) {
    cairo_rectangle_int_t box{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &box);
  }
  return region;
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
  if (composited_handler_) g_signal_handler_disconnect(screen_, composited_handler_);
  if (realize_handler_) g_signal_handler_disconnect(window_, realize_handler_);
}

void WindowShape::on_realize(GtkWidget*, gpointer data) {
  static_cast<WindowShape*>(data)->apply();
}

void WindowShape::on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<WindowShape*>(data)->apply();
}

void WindowShape::set_drawn(std::vector<ScreenRect> drawn) {
  drawn_ = std::move(drawn);
  apply();
}

void WindowShape::set_click_through(bool on) {
  click_through_ = on;
  apply();
}

void WindowShape::shift_drawn(int dx, int dy) {
  if (!drawn_ || (dx == 0 && dy == 0)) return;
  for (auto& r : *drawn_) {
    r.x += dx;
    r.y += dy;
  }
  apply();
}

void WindowShape::apply() {
  // Null is the whole window.
  cairo_region_t* drawn = drawn_ ? region_of(*drawn_) : nullptr;
  if (click_through_) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, none);
    cairo_region_destroy(none);
  } else {
    gtk_widget_input_shape_combine_region(window_, drawn);
  }
  if (drawn) cairo_region_destroy(drawn);
  // The bounding shape goes to the server directly: GDK sets a toplevel's only once its clip
  // has been computed anew, which may be long after.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;
  std::optional<std::vector<ScreenRect>> bounding;
  if (drawn_ && !gdk_screen_is_composited(screen_)) {
    int scale = gdk_window_get_scale_factor(gdk);
    bounding.emplace();
    for (const auto& r : *drawn_) {
      bounding->push_back({r.x * scale, r.y * scale, r.width * scale, r.height * scale});
    }
  }
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  x11_set_bounding_shape(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk),
                         bounding);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace shell::gtk
