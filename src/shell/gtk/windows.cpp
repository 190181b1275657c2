// The GTK backend's windows: a GtkWindow made as the configuration says, the signals that tell
// its page of moves, sizes and close requests, the host's operations on it and the page's window
// operations carried out (shell::Window has checked and clamped them already).

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shell/gtk/gtk_app.h"

namespace shell::gtk {

namespace {

using quillet::Json;

// A window without a native frame that still has resize edges and a shadow: GTK decorates it on
// the client side when it has a title bar of its own, and this one is empty and never shown (the
// page draws the title bar). With a compositor GTK draws the shadow and takes the edges around
// it; without one it keeps a thin frame for the edges, drawn here in the page's colours.
constexpr const char* kFramelessCss = R"CSS(
window.quillet-frameless decoration { border-radius: 0; }
window.quillet-frameless.solid-csd decoration {
  margin: 0; padding: 4px; border: 1px solid #333a48; border-radius: 0;
  background-color: #0f1117; box-shadow: none;
}
)CSS";

void use_frameless_decorations(GtkWindow* win) {
  static bool css_added = false;
  if (!css_added) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kFramelessCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    css_added = true;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(win)), "quillet-frameless");
  GtkWidget* title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(title_bar, TRUE);
  gtk_window_set_titlebar(win, title_bar);
  gtk_window_set_decorated(win, TRUE);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  bool prevent = false;
  w->app_.on_close_request(*w, &prevent);
  return prevent ? TRUE : FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  WindowPoint at = w->tracker->position();
  WindowSize size = w->tracker->size();
  if (at.x != w->last_x || at.y != w->last_y) {
    w->last_x = at.x;
    w->last_y = at.y;
    (void)w->app_.emit_to(w->label(), "window://moved", Json{{"x", at.x}, {"y", at.y}});
  }
  if (size.width != w->last_w || size.height != w->last_h) {
    w->last_w = size.width;
    w->last_h = size.height;
    (void)w->app_.emit_to(w->label(), "window://resized",
                          Json{{"width", size.width}, {"height", size.height}});
  }
  w->tracker->configured(at);
  return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->tracker->mapped();
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->tracker->unmapped();
  return FALSE;
}

gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  if (w->hold_input(reinterpret_cast<GdkEvent*>(event))) return TRUE;
  w->last_button = event->button;
  w->last_root_x = event->x_root;
  w->last_root_y = event->y_root;
  w->last_time = event->time;
  return FALSE;
}

gboolean on_view_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  if (w->hold_input(reinterpret_cast<GdkEvent*>(event))) return TRUE;
  if (event->button == w->last_button) w->view_released = true;
  return FALSE;
}

gboolean on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  return w->hold_input(reinterpret_cast<GdkEvent*>(event)) ? TRUE : FALSE;
}

// How often the pointer's buttons are read while the window manager moves the window.
constexpr guint kReleasePollMs = 30;
// The longest a window shows its page's old picture after a move_resize, should the view never
// draw at the new size (a view on a busy machine may take seconds to).
constexpr guint kFrameHoldMs = 10000;

GdkModifierType button_mask(guint button) {
  return button >= 1 && button <= 5 ? GdkModifierType(GDK_BUTTON1_MASK << (button - 1))
                                    : GdkModifierType(0);
}

GdkDevice* pointer_of(GtkWidget* widget) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

// The corner of the window whose edges stay put from `from` to `to`; the top left when none do.
KeptCorner kept_corner(const ScreenRect& from, const ScreenRect& to) {
  bool right = from.x != to.x && from.x + from.width == to.x + to.width;
  bool bottom = from.y != to.y && from.y + from.height == to.y + to.height;
  if (right) return bottom ? KeptCorner::BottomRight : KeptCorner::TopRight;
  return bottom ? KeptCorner::BottomLeft : KeptCorner::TopLeft;
}

gboolean on_window_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  return w->frame_held && w->view && w->draw_held_frame(cr);
}

}  // namespace

void GtkApp::on_close_request(GtkWindowImpl& w, bool* prevent) {
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  if (spec_.window_event) spec_.window_event(*this, w.label(), event);
  *prevent = event.prevent_close;
}

void GtkWindowImpl::create(GdkRGBA* background) {
  const WindowConfig& config = config_;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  if (config.min_width) {
    GdkGeometry hints{};
    hints.min_width = *config.min_width;
    hints.min_height = *config.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(win, config.resizable);
  if (!config.decorations && config.shadow && config.resizable) {
    use_frameless_decorations(win);
  } else {
    gtk_window_set_decorated(win, config.decorations);
  }
  gtk_window_set_deletable(win, config.closable);
  if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(win, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
  gtk_window_set_accept_focus(win, config.focusable);
  gtk_window_set_focus_on_map(win, config.focused);
  if (!config.maximizable && !config.minimizable) {
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
  }

  *background = {0, 0, 0, 0};
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window, rgba);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  } else if (config.background) {
    const auto& c = *config.background;
    *background = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
    GtkCssProvider* css = gtk_css_provider_new();
    char rule[96];
    std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", c[0],
                  c[1], c[2], c[3] / 255.0);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
}

GtkWindowImpl::~GtkWindowImpl() {
  if (release_watch) g_source_remove(release_watch);
  if (hold_timeout) g_source_remove(hold_timeout);
  if (input_replay) g_source_remove(input_replay);
  for (GdkEvent* e : held_input) gdk_event_free(e);
}

void GtkWindowImpl::attach(WebKitWebView* web_view) {
  view = web_view;
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_view_button_release), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_view_motion), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window, "draw", G_CALLBACK(on_window_draw), this);
  tracker = std::make_unique<WindowTracker>(window, GTK_WIDGET(view), !config_.resizable);
  shape = std::make_unique<WindowShape>(window);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window, "unmap-event", G_CALLBACK(on_unmap), this);

  // A window that cannot be resized takes its content's size, so the view asks for it.
  if (!config_.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(view), config_.width, config_.height);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
}

// ---- the host's operations: from any thread ----------------------------------------------

Status GtkWindowImpl::show() {
  auto self = shared_from_this();
  return app_.on_loop([self]() -> Status {
    gtk_widget_show_all(self->window);
    return {};
  });
}

Status GtkWindowImpl::hide() {
  auto self = shared_from_this();
  return app_.on_loop([self]() -> Status {
    gtk_widget_hide(self->window);
    return {};
  });
}

Status GtkWindowImpl::set_always_on_top(bool on_top) {
  auto self = shared_from_this();
  return app_.on_loop([self, on_top]() -> Status {
    gtk_window_set_keep_above(GTK_WINDOW(self->window), on_top);
    return {};
  });
}

Status GtkWindowImpl::unminimize() {
  auto self = shared_from_this();
  return app_.on_loop([self]() -> Status {
    gtk_window_deiconify(GTK_WINDOW(self->window));
    return {};
  });
}

Status GtkWindowImpl::set_focus() {
  auto self = shared_from_this();
  return app_.on_loop([self]() -> Status {
    gtk_window_present(GTK_WINDOW(self->window));
    return {};
  });
}

// ---- a page's operations: on the loop, checked and clamped by shell::Window ------------------

Status GtkWindowImpl::close_impl() {
  bool prevent = false;
  app_.on_close_request(*this, &prevent);
  if (!prevent) gtk_widget_hide(window);
  return {};
}

Status GtkWindowImpl::minimize_impl() {
  gtk_window_iconify(GTK_WINDOW(window));
  return {};
}

Status GtkWindowImpl::toggle_maximize_impl() {
  GtkWindow* win = GTK_WINDOW(window);
  if (gtk_window_is_maximized(win)) {
    gtk_window_unmaximize(win);
  } else {
    gtk_window_maximize(win);
  }
  return {};
}

bool GtkWindowImpl::is_maximized_impl() {
  return gtk_window_is_maximized(GTK_WINDOW(window));
}

bool GtkWindowImpl::is_visible_impl() {
  return gtk_widget_get_visible(window);
}

Status GtkWindowImpl::start_dragging_impl() {
  gtk_window_begin_move_drag(GTK_WINDOW(window), static_cast<gint>(last_button),
                             static_cast<gint>(last_root_x), static_cast<gint>(last_root_y),
                             last_time);
  watch_for_missed_release();
  return {};
}

// The window manager takes the pointer for the move and gets the button's release itself. The
// view never hears of it and takes the button for still held, so that its next press would
// reach the page as no press at all. Once the button is up, the view gets the release it missed.
void GtkWindowImpl::watch_for_missed_release() {
  view_released = false;
  if (release_watch) return;
  release_watch = g_timeout_add(
      kReleasePollMs,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<GtkWindowImpl*>(data);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->view));
        GdkModifierType mask = GdkModifierType(0);
        if (gdk)
          gdk_window_get_device_position(gdk, pointer_of(w->window), nullptr, nullptr, &mask);
        if (gdk && (mask & button_mask(w->last_button))) return G_SOURCE_CONTINUE;
        w->release_watch = 0;
        if (!w->view_released) w->send_missed_release();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWindowImpl::send_missed_release() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view));
  if (!gdk) return;
  GdkDevice* pointer = pointer_of(window);
  double x = 0, y = 0;
  gdk_window_get_device_position_double(gdk, pointer, &x, &y, nullptr);
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(gdk, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
  event->button.window = GDK_WINDOW(g_object_ref(gdk));
  event->button.send_event = TRUE;
  event->button.time = tracker->server_time();
  event->button.x = x;
  event->button.y = y;
  event->button.x_root = root_x;
  event->button.y_root = root_y;
  event->button.state = button_mask(last_button);
  event->button.button = last_button;
  gdk_event_set_device(event, pointer);
  gdk_event_set_source_device(event, pointer);
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

Status GtkWindowImpl::set_ignore_cursor_events_impl(bool ignore) {
  shape->set_click_through(ignore);
  return {};
}

Status GtkWindowImpl::set_position_impl(WindowPoint at) {
  tracker->move(at);
  return {};
}

Status GtkWindowImpl::set_size_impl(WindowSize logical) {
  tracker->resize(logical);
  return {};
}

Status GtkWindowImpl::move_resize_impl(WindowPoint at, WindowSize logical) {
  int scale = tracker->scale();
  ScreenRect from = frame_impl();
  ScreenRect to{at.x, at.y, logical.width * scale, logical.height * scale};
  if (from == to) return {};
  GdkWindow* gdk = gtk_widget_get_window(window);
  // A window that keeps its size shows its picture at the new place as it should.
  if (gdk && gtk_widget_get_mapped(window) &&
      (from.width != to.width || from.height != to.height)) {
    // The X server keeps the contents at the corner that stays put; the drawn parts go with them.
    KeptCorner corner = kept_corner(from, to);
    tracker->keep_contents(corner);
    bool right = corner == KeptCorner::TopRight || corner == KeptCorner::BottomRight;
    bool bottom = corner == KeptCorner::BottomLeft || corner == KeptCorner::BottomRight;
    shape->shift_drawn(right ? (to.width - from.width) / scale : 0,
                       bottom ? (to.height - from.height) / scale : 0);
    hold_frame(from, logical);
  }
  tracker->move_resize(at, logical);
  return {};
}

Status GtkWindowImpl::set_shape_impl(std::vector<ScreenRect> input, std::vector<ScreenRect> drawn,
                                     WindowSize page) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  WindowSize now = frame_held ? held_size : WindowSize{width, height};
  if (page != now) return {};
  shape->set_drawn(std::move(input), std::move(drawn));
  return {};
}

void GtkWindowImpl::hold_frame(ScreenRect from, WindowSize logical) {
  held_size = logical;
  // A second resize before the view drew the first keeps the picture's own place.
  if (!frame_held) picture_frame = from;
  frame_held = true;
  if (hold_timeout) g_source_remove(hold_timeout);
  hold_timeout = g_timeout_add(
      kFrameHoldMs,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<GtkWindowImpl*>(data);
        w->hold_timeout = 0;
        w->release_frame();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWindowImpl::release_frame() {
  if (hold_timeout) {
    g_source_remove(hold_timeout);
    hold_timeout = 0;
  }
  if (!frame_held) return;
  frame_held = false;
  gtk_widget_queue_draw(window);
  // Not from inside a draw: the view takes the held events on the loop's next turn.
  if (!held_input.empty() && !input_replay) {
    input_replay = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* w = static_cast<GtkWindowImpl*>(data);
          w->input_replay = 0;
          w->replay_input();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

bool GtkWindowImpl::hold_input(GdkEvent* event) {
  // Held while the frame is, and behind events already held, so that the order stays.
  if (!frame_held && held_input.empty()) return false;
  held_input.push_back(gdk_event_copy(event));
  return true;
}

void GtkWindowImpl::replay_input() {
  std::vector<GdkEvent*> events;
  events.swap(held_input);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // A new hold stops the replay: the rest wait for that one.
    if (frame_held) {
      held_input.insert(held_input.begin(), events.begin() + i, events.end());
      return;
    }
    gtk_widget_event(GTK_WIDGET(view), events[i]);
    gdk_event_free(events[i]);
  }
}

// The view paints the picture it has, whatever the window's size: until it has drawn one at the
// window's new size, that is the old picture, and it is painted where it was on the screen. The
// picture's size tells which it is (the view's page is drawn whole, clear parts and all).
bool GtkWindowImpl::draw_held_frame(cairo_t* cr) {
  int scale = tracker->scale();
  WindowSize old{picture_frame.width / scale, picture_frame.height / scale};
  cairo_surface_t* picture = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* recorder = cairo_create(picture);
  cairo_rectangle(recorder, 0, 0, std::max(old.width, held_size.width),
                  std::max(old.height, held_size.height));
  cairo_clip(recorder);
  GTK_WIDGET_GET_CLASS(view)->draw(GTK_WIDGET(view), recorder);
  cairo_destroy(recorder);
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(picture, &x, &y, &w, &h);
  // Ink extents may take in one more pixel on a side.
  auto near = [](double ink, int size) { return std::abs(ink - size) <= 1.5; };
  bool stale = near(w, old.width) && near(h, old.height);
  if (stale) {
    // Where the window is on the server now, whether or not GTK has heard of it.
    WindowPoint now = tracker->position();
    cairo_set_source_surface(cr, picture, double(picture_frame.x - now.x) / scale,
                             double(picture_frame.y - now.y) / scale);
    cairo_paint(cr);
  }
  cairo_surface_destroy(picture);
  if (!stale) release_frame();
  return stale;
}

void GtkWindowImpl::outer_position_impl(std::function<void(WindowPoint)> answer) {
  auto self = shared_from_this();
  tracker->when_settled([self, answer = std::move(answer)] { answer(self->tracker->position()); });
}

void GtkWindowImpl::outer_size_impl(std::function<void(WindowSize)> answer) {
  auto self = shared_from_this();
  tracker->when_settled([self, answer = std::move(answer)] { answer(self->tracker->size()); });
}

int GtkWindowImpl::scale_factor_impl() {
  return tracker->scale();
}

ScreenRect GtkWindowImpl::frame_impl() {
  WindowPoint at = tracker->position();
  WindowSize size = tracker->size();
  return {at.x, at.y, size.width, size.height};
}

std::vector<Monitor> GtkWindowImpl::monitors_impl() {
  return monitors_of(gtk_widget_get_display(window));
}

std::vector<ScreenRect> GtkWindowImpl::monitor_rects_impl() {
  std::vector<ScreenRect> rects;
  for (const auto& m : monitors_of(gtk_widget_get_display(window), WorkAreas::Skip)) {
    rects.push_back(m.rect);
  }
  return rects;
}

}  // namespace shell::gtk
