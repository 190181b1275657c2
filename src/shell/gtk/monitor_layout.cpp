// The GTK backend's view of the X11 monitors: the RandR list read through GDK's connection with
// its errors trapped, and the watch on the monitor layout. A display removed (a RandR output
// gone, or a RandR 1.5 monitor deleted, which shows only as the root window's ConfigureNotify)
// can leave a window where no monitor is. As Windows does, such a window is brought into the
// primary monitor's work area; its page sees "window://moved". Every change of the monitors or
// of their work areas (a panel's strut, which the window manager publishes as the desktop's
// _NET_WORKAREA) is told to every page as "window://monitors".

#include "shell/gtk/gtk_app.h"

// After our headers: Xlib's macros (Status, None) would rewrite them.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace shell::gtk {

namespace {

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const auto* ev = static_cast<const XEvent*>(xevent);
  bool root_configured = ev->type == ConfigureNotify && ev->xconfigure.window == app->root_xid_;
  bool randr =
      app->randr_event_base_ >= 0 && (ev->type == app->randr_event_base_ + RRScreenChangeNotify ||
                                      ev->type == app->randr_event_base_ + RRNotify);
  // The work areas come from the docks the window manager lists: its list and the desktop's
  // work area change in either order when a panel comes or goes.
  bool work_area =
      ev->type == PropertyNotify && ev->xproperty.window == app->root_xid_ &&
      (ev->xproperty.atom == app->work_area_atom_ || ev->xproperty.atom == app->client_list_atom_);
  if (root_configured || randr || work_area) app->layout_changed();
  return GDK_FILTER_CONTINUE;
}

}  // namespace

std::vector<Monitor> monitors_of(GdkDisplay* display, WorkAreas work_areas) {
  if (!GDK_IS_X11_DISPLAY(display)) return {};
  gdk_x11_display_error_trap_push(display);
  auto monitors = read_x11_monitors(gdk_x11_display_get_xdisplay(display), work_areas);
  gdk_x11_display_error_trap_pop_ignored(display);
  return monitors;
}

void GtkApp::watch_layout() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = gdk_x11_display_get_xdisplay(display);
  root_xid_ = DefaultRootWindow(x);
  int error_base = 0;
  if (!XRRQueryExtension(x, &randr_event_base_, &error_base)) randr_event_base_ = -1;
  // Add to what this connection already selects on the root (GDK selects its own events).
  work_area_atom_ = XInternAtom(x, "_NET_WORKAREA", False);
  client_list_atom_ = XInternAtom(x, "_NET_CLIENT_LIST", False);
  last_layout_ = monitors_of(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, root_xid_, &attributes)) {
    XSelectInput(x, root_xid_,
                 attributes.your_event_mask | StructureNotifyMask | PropertyChangeMask);
  }
  if (randr_event_base_ >= 0) XRRSelectInput(x, root_xid_, RRScreenChangeNotifyMask);
  gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, this);
}

void GtkApp::layout_changed() {
  // One check for a burst of notifications.
  if (layout_timer_) return;
  layout_timer_ = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<GtkApp*>(data);
        app->layout_timer_ = 0;
        app->check_layout();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::check_layout() {
  auto monitors = monitors_of(gdk_display_get_default());
  if (monitors != last_layout_) {
    last_layout_ = monitors;
    (void)emit("window://monitors", Json(nullptr));
  }
  const Monitor* primary = nullptr;
  for (const auto& m : monitors) {
    if (m.primary) primary = &m;
  }
  if (!primary) return;
  std::vector<std::shared_ptr<GtkWindowImpl>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, w] : windows_) windows.push_back(w);
  }
  std::vector<ScreenRect> rects;
  for (const auto& m : monitors) rects.push_back(m.rect);
  for (auto& w : windows) {
    WindowPoint at = w->tracker->position();
    WindowSize size = w->tracker->size();
    auto to = rescue_position(rects, {at.x, at.y, size.width, size.height}, primary->work_area);
    if (!to) continue;
    w->tracker->move(*to);
    // A hidden window gets no ConfigureNotify; its page learns of the move all the same.
    if (!gtk_widget_get_mapped(w->window)) {
      (void)emit_to(w->label(), "window://moved", Json{{"x", to->x}, {"y", to->y}});
    }
  }
}

}  // namespace shell::gtk
