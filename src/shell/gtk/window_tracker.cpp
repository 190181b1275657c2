#include "shell/gtk/window_tracker.h"

#include <gdk/gdkx.h>

#include "shell/gtk/x11_desktop.h"

namespace shell::gtk {

namespace {

// How long a query waits for the window manager to carry out a move or resize.
constexpr guint kSettleWaitMs = 500;

int floor_div(int value, int by) {
  int q = value / by;
  return (value % by != 0 && (value < 0) != (by < 0)) ? q - 1 : q;
}

// A window that cannot be resized takes its content's natural size, and a web view's natural
// size is its page's, which follows the window: such a window could grow but never shrink. So
// a fixed size is kept by size hints (minimum = maximum, which the window manager honours too)
// on a window GTK sizes as asked.
void fix_size(GtkWidget* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

}  // namespace

WindowTracker::WindowTracker(GtkWidget* window, GtkWidget* content, bool fixed_size)
    : window_(window), content_(content), fixed_size_(fixed_size) {
  if (!fixed_size_) return;
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  fix_size(window_, width, height);
}

WindowTracker::~WindowTracker() {
  if (timeout_) g_source_remove(timeout_);
}

int WindowTracker::scale() const {
  return std::max(gtk_widget_get_scale_factor(window_), 1);
}

// Shown as far as the window manager is concerned: between GTK's show and the MapNotify the X
// window still sits where the window manager left it when it was last hidden, and once GTK has
// hidden it, it is no longer the window manager's to place.
bool WindowTracker::mapped_now() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return shown_ && gtk_widget_get_mapped(window_) && gdk && GDK_IS_X11_WINDOW(gdk);
}

WindowPoint WindowTracker::position() const {
  if (mapped_now()) {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    auto at =
        x11_outer_position(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk));
    gdk_x11_display_error_trap_pop_ignored(display);
    if (at) return *at;
  }
  if (place_on_map_) return *place_on_map_;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {x * scale(), y * scale()};
}

WindowSize WindowTracker::size() const {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {width * scale(), height * scale()};
}

void WindowTracker::move(WindowPoint at) {
  if (mapped_now()) {
    // What gtk_window_move does for a mapped window, without its division by the scale.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkDisplay* display = gdk_window_get_display(gdk);
    bool there = position() == at;
    gdk_x11_display_error_trap_push(display);
    x11_move(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk), at);
    gdk_x11_display_error_trap_pop_ignored(display);
    want_position_ = there ? std::nullopt : std::optional(at);
    return;
  }
  int s = scale();
  gtk_window_move(GTK_WINDOW(window_), floor_div(at.x, s), floor_div(at.y, s));
  place_on_map_ = at;
}

void WindowTracker::ask_gtk_for(WindowSize logical) {
  // The content's size request and the default size would stay a floor: both follow the size.
  if (fixed_size_) {
    gtk_widget_set_size_request(content_, logical.width, logical.height);
    fix_size(window_, logical.width, logical.height);
  }
  gtk_window_set_default_size(GTK_WINDOW(window_), logical.width, logical.height);
  gtk_window_resize(GTK_WINDOW(window_), logical.width, logical.height);
}

void WindowTracker::resize(WindowSize logical) {
  ask_gtk_for(logical);
  WindowSize device{logical.width * scale(), logical.height * scale()};
  if (mapped_now() && size() != device) want_size_ = device;
}

void WindowTracker::move_resize(WindowPoint at, WindowSize logical) {
  if (!mapped_now()) {
    move(at);
    resize(logical);
    return;
  }
  ask_gtk_for(logical);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // GTK sends the new size hints only when it next lays the window out; the window manager must
  // read them before the request below, or it would keep the old fixed size.
  if (fixed_size_) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = logical.width;
    hints.min_height = hints.max_height = logical.height;
    gdk_window_set_geometry_hints(gdk, &hints,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  WindowSize device{logical.width * scale(), logical.height * scale()};
  bool there = position() == at;
  bool sized = size() == device;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  x11_move_resize(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk), at, device);
  gdk_x11_display_error_trap_pop_ignored(display);
  want_position_ = there ? std::nullopt : std::optional(at);
  want_size_ = sized ? std::nullopt : std::optional(device);
}

void WindowTracker::keep_contents(KeptCorner corner) {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  x11_keep_contents(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk), corner);
  gdk_x11_display_error_trap_pop_ignored(display);
}

guint32 WindowTracker::server_time() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
}

bool WindowTracker::arrived() const {
  return (!want_position_ || position() == *want_position_) &&
         (!want_size_ || size() == *want_size_);
}

void WindowTracker::when_settled(std::function<void()> answer) {
  if (!mapped_now()) {
    answer();  // GTK answers what it will ask for when the window is shown
    return;
  }
  if (arrived()) {
    want_position_.reset();
    want_size_.reset();
    answer();
    return;
  }
  waiting_.push_back(std::move(answer));
  if (!timeout_) {
    timeout_ = g_timeout_add(
        kSettleWaitMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<WindowTracker*>(data);
          self->timeout_ = 0;
          self->settle();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void WindowTracker::configured(WindowPoint at) {
  if (mapped_now()) last_position_ = at;
  if (want_position_ && at == *want_position_) want_position_.reset();
  if (want_size_ && size() == *want_size_) want_size_.reset();
  if (!want_position_ && !want_size_ && !waiting_.empty()) settle();
}

void WindowTracker::mapped() {
  shown_ = true;
  // GTK asks for its logical position when it shows the window, and a window manager may still
  // hold the place where it last framed it: the exact place goes out once more.
  if (!place_on_map_) return;
  WindowPoint at = *place_on_map_;
  place_on_map_.reset();
  move(at);
}

void WindowTracker::unmapped() {
  // Hidden, the window stays where it was last seen, to the device pixel.
  if (shown_ && !place_on_map_) place_on_map_ = last_position_;
  shown_ = false;
}

void WindowTracker::settle() {
  if (timeout_) {
    g_source_remove(timeout_);
    timeout_ = 0;
  }
  want_position_.reset();
  want_size_.reset();
  auto answers = std::move(waiting_);
  waiting_.clear();
  for (auto& answer : answers) answer();
}

}  // namespace shell::gtk
