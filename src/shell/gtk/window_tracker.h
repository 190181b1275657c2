#pragma once
// A top-level window's geometry as pages see it: outer position and size in device (physical)
// pixels, set and read back exactly.
//
// GTK works in logical pixels: at GDK_SCALE=2 a move to an odd pixel would land one pixel off,
// and a mapped window reports its old position and size until the window manager's
// ConfigureNotify has come back. The tracker moves in device pixels through X11 and holds
// geometry queries until the window has reached what was asked for, or a short wait ran out
// (a window manager may place a window elsewhere than asked).
//
// Thread: the GTK loop.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

#include "shell/gtk/x11_desktop.h"
#include "shell/window_geometry.h"

namespace shell::gtk {

class WindowTracker {
 public:
  // `content` is the window's one child; a window that cannot be resized takes its size request.
  WindowTracker(GtkWidget* window, GtkWidget* content, bool fixed_size);
  ~WindowTracker();
  WindowTracker(const WindowTracker&) = delete;
  WindowTracker& operator=(const WindowTracker&) = delete;

  int scale() const;
  WindowPoint position() const;
  WindowSize size() const;

  // `at` in device pixels, `logical` in logical pixels; neither is clamped here.
  void move(WindowPoint at);
  void resize(WindowSize logical);
  // Both, in one request to the X server when the window is shown, so that no frame shows the
  // window at its new place with its old size or the other way round.
  void move_resize(WindowPoint at, WindowSize logical);
  // The corner of the window's contents the X server keeps in place when its size next changes.
  void keep_contents(KeptCorner corner);
  // The X server's time now, for events the shell makes up.
  guint32 server_time() const;

  // Runs `answer` at once when nothing asked for is still on its way, else once it has arrived
  // or the bounded wait has passed.
  void when_settled(std::function<void()> answer);

  // Feed from the window's "configure-event" (with the position() just read for it),
  // "map-event" and "unmap-event".
  void configured(WindowPoint at);
  void mapped();
  void unmapped();

 private:
  bool mapped_now() const;
  bool arrived() const;
  // GTK's own idea of the size (hints, the content's request, the default size) follows
  // `logical`, and GTK is asked for it.
  void ask_gtk_for(WindowSize logical);
  void settle();

  GtkWidget* window_;
  GtkWidget* content_;
  bool fixed_size_;
  std::optional<WindowPoint> want_position_;
  std::optional<WindowSize> want_size_;
  // Where a hidden window goes when it is shown: GTK keeps only logical pixels, and a window
  // manager may put a window it framed before back where it had it.
  std::optional<WindowPoint> place_on_map_;
  std::optional<WindowPoint> last_position_;
  bool shown_ = false;
  std::vector<std::function<void()>> waiting_;
  guint timeout_ = 0;
};

}  // namespace shell::gtk
