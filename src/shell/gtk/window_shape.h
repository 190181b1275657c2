#pragma once
// A window's shape on X11: the parts its page draws as the window's input shape, so that the
// clear parts let the pointer through to what lies beneath, and exactly what it draws as its
// bounding shape while no compositing manager runs. Without one the X server shows a transparent
// window's clear pixels black, so there the clear parts must not be part of the window at all;
// with one they are blended away and the bounding shape stays whole (a compositor that starts or
// stops is followed). Click-through empties the input shape.
//
// A part leaves the bounding shape at once, but enters it only once the window has painted it
// (its pixels are no longer clear), so that no part is ever shown before it is drawn; should it
// never be painted, it enters after a while all the same.
//
// The input shape is GTK's widget input shape (over the XShape extension), which GTK keeps
// across a window's unrealize and realize; the bounding shape is set on the X window directly
// and again whenever the window is realized.
//
// Thread: the GTK loop.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/window_geometry.h"

namespace shell::gtk {

class WindowShape {
 public:
  explicit WindowShape(GtkWidget* window);
  ~WindowShape();
  WindowShape(const WindowShape&) = delete;
  WindowShape& operator=(const WindowShape&) = delete;

  // The drawn parts, logical pixels from the window's top-left corner: `input` takes the
  // pointer, `drawn` is what is on the screen without a compositor. Until the first call the
  // whole window does both.
  void set_drawn(std::vector<ScreenRect> input, std::vector<ScreenRect> drawn);
  void set_drawn(std::vector<ScreenRect> drawn) { set_drawn(drawn, drawn); }
  void set_click_through(bool on);
  // The window's contents moved by (dx, dy) logical pixels within it (the X server keeps them
  // at a corner when the window's size changes): the drawn parts move with them.
  void shift_drawn(int dx, int dy);

 private:
  void apply_input();
  void apply_bounding();
  void apply() {
    apply_input();
    apply_bounding();
  }
  // Parts still waiting to be painted enter the shape as soon as they are.
  void await_paint();
  void stop_waiting();
  static void on_composited_changed(GdkScreen* screen, gpointer data);
  static void on_realize(GtkWidget* window, gpointer data);
  static void on_after_paint(GdkFrameClock* clock, gpointer data);

  GtkWidget* window_;
  GdkScreen* screen_;
  gulong composited_handler_ = 0;
  gulong realize_handler_ = 0;
  GdkFrameClock* clock_ = nullptr;
  gulong paint_handler_ = 0;
  guint wait_timeout_ = 0;
  std::optional<std::vector<ScreenRect>> input_;
  // What the page draws, and the part of it the bounding shape holds now.
  std::optional<std::vector<ScreenRect>> drawn_;
  std::optional<std::vector<ScreenRect>> shown_;
  // The window's paints since the drawn parts last changed.
  int paints_ = 0;
  // The new parts were seen painted in the view's picture: they enter after the next paint.
  bool seen_painted_ = false;
  bool click_through_ = false;
};

}  // namespace shell::gtk
