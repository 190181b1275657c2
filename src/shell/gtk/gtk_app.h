#pragma once
// The GTK backend's own types, shared by its files and by nothing outside shell/gtk: the
// application and its loop (application.cpp), its windows (windows.cpp), the web views with the
// page bridge and the asset scheme (views.cpp), the monitors and the layout watch
// (monitor_layout.cpp) and the tray (tray.cpp).
//
// Thread: the GTK loop for everything GTK or WebKit, unless a member says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/assets.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/status_notifier_item.h"
#include "shell/gtk/window_shape.h"
#include "shell/gtk/window_tracker.h"
#include "shell/gtk/x11_desktop.h"
#include "shell/router.h"

namespace shell::gtk {

class GtkApp;

// One configured window: its GtkWindow with the one web view in it.
class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  GtkWindowImpl(GtkApp& app, const WindowConfig& config) : app_(app), config_(config) {}
  ~GtkWindowImpl() override;
  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status set_always_on_top(bool on_top) override;
  Status unminimize() override;
  Status set_focus() override;

  // Makes the GtkWindow as the configuration says; `background` is the colour the view shows
  // before the page paints (clear for a transparent window).
  void create(GdkRGBA* background);
  // Puts `view` into the window and follows the window's moves, sizes and close requests.
  void attach(WebKitWebView* view);

  GtkApp& app_;
  WindowConfig config_;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The last button press in the view, for start_dragging.
  guint last_button = 1;
  double last_root_x = 0, last_root_y = 0;
  guint32 last_time = GDK_CURRENT_TIME;
  // While the window manager moves the window for start_dragging: the watch for the end of the
  // move, and whether the view saw a release of its own meanwhile.
  guint release_watch = 0;
  bool view_released = false;
  // Between a move_resize and the view's first picture at the new size, the old picture is
  // painted where it was on the screen (`picture_frame`, device pixels), so that no frame shows
  // it at the new place.
  bool frame_held = false;
  ScreenRect picture_frame;
  WindowSize held_size;  // the new size, logical pixels
  guint hold_timeout = 0;
  // The pointer's presses, releases and moves that came while the old picture was held: the
  // page still lays out the old size, so they would reach the wrong part of it. They reach the
  // view once it has drawn the new size, in their order.
  std::vector<GdkEvent*> held_input;
  guint input_replay = 0;
  // What the page last heard of the window's place and size.
  int last_x = INT32_MIN, last_y = INT32_MIN, last_w = -1, last_h = -1;
  std::unique_ptr<WindowTracker> tracker;
  std::unique_ptr<WindowShape> shape;

  // Thread: the loop, like everything below.
  void watch_for_missed_release();
  void send_missed_release();
  void hold_frame(ScreenRect from, WindowSize logical);
  void release_frame();
  bool draw_held_frame(cairo_t* cr);
  // Keeps a pointer event for later while the frame is held; false when it goes on now.
  bool hold_input(GdkEvent* event);
  void replay_input();

 protected:
  Status close_impl() override;
  Status minimize_impl() override;
  Status toggle_maximize_impl() override;
  bool is_maximized_impl() override;
  bool is_visible_impl() override;
  Status start_dragging_impl() override;
  Status set_ignore_cursor_events_impl(bool ignore) override;
  Status set_position_impl(WindowPoint at) override;
  Status set_size_impl(WindowSize logical) override;
  Status move_resize_impl(WindowPoint at, WindowSize logical) override;
  Status set_shape_impl(std::vector<ScreenRect> input, std::vector<ScreenRect> drawn,
                        WindowSize page) override;
  void outer_position_impl(std::function<void(WindowPoint)> answer) override;
  void outer_size_impl(std::function<void(WindowSize)> answer) override;
  int scale_factor_impl() override;
  ScreenRect frame_impl() override;
  std::vector<Monitor> monitors_impl() override;
  std::vector<ScreenRect> monitor_rects_impl() override;
};

class GtkTray final : public TrayIcon {
 public:
  GtkTray(GtkApp& app, std::string id) : app_(app), id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  Status set_menu(TrayMenu menu) override;
  Status set_tooltip(std::string tooltip) override;

  GtkApp& app_;
  std::string id_;
  // Touched on the event loop only.
  std::unique_ptr<platform::linux_desktop::StatusNotifierItem> item;
};

class GtkApp final : public App {
 public:
  GtkApp(BackendOptions options, BuildSpec spec);

  const AppConfig& config() const override { return spec_.config; }
  platform::Services& platform() override { return *spec_.platform; }
  Runtime& runtime() override { return *runtime_; }
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  std::shared_ptr<Window> window(std::string_view label) override { return find(label); }
  void exit(int code) override;
  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
  quillet::Result<std::shared_ptr<TrayIcon>> create_tray(TrayOptions options) override;
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) override;

  // Thread: any.
  std::shared_ptr<GtkWindowImpl> find(std::string_view label);
  // Runs `fn` on the loop: at once when already there, else queued (and reported as done).
  Status on_loop(std::function<Status()> fn);

  Status build_windows();
  int run(const RunEventHook& hook);
  // A failed hook ends the process, as a failed start-up does.
  void run_setup_hook(const SetupHook& hook);
  // The steps the first paint does not need: the layout watch and the after-first-paint hook.
  // Once, on the first window's first finished load or after kAfterFirstPaintLimitSeconds.
  void run_after_first_paint();
  static void on_first_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static constexpr guint kAfterFirstPaintLimitSeconds = 5;

  // The window-event hook's answer to a close request (the desktop's or the page's).
  void on_close_request(GtkWindowImpl& w, bool* prevent);

  // views.cpp: the web context with the asset scheme, one view per window, events to a page.
  void create_web_context();
  WebKitWebView* create_view(const WindowConfig& config, WebKitWebView* related,
                             const GdkRGBA& background);
  // Thread: any; the page hears of it on the loop.
  void deliver(const std::string& label, std::string_view event, const Json& payload);

  // monitor_layout.cpp: a window left where no monitor is after a layout change is brought in.
  void watch_layout();
  void layout_changed();
  void check_layout();

  BackendOptions options_;
  BuildSpec spec_;
  AssetProvider assets_;
  std::unique_ptr<Runtime> runtime_;
  std::thread::id loop_thread_;
  std::unique_ptr<Router> router_;
  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
  std::shared_ptr<GtkTray> tray_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  bool after_first_paint_done_ = false;
  guint after_first_paint_timer_ = 0;
  // The monitor layout watch (loop only).
  unsigned long root_xid_ = 0;
  unsigned long work_area_atom_ = 0;
  unsigned long client_list_atom_ = 0;
  int randr_event_base_ = -1;
  guint layout_timer_ = 0;
  // The monitors as last told to the pages.
  std::vector<Monitor> last_layout_;
};

// The monitors of `display` as X11 has them (physical pixels); none on a display that is not
// X11. Errors from windows that vanish meanwhile are trapped.
std::vector<Monitor> monitors_of(GdkDisplay* display, WorkAreas work_areas = WorkAreas::Read);

}  // namespace shell::gtk
