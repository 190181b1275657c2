#pragma once
// A window of the application as a backend provides it. The host drives a window it finds by
// label (show, hide, always on top, unminimize, focus); a page drives its own window through the
// shell's window operations (shell/window_operations), which land on the public non-virtual
// members below. Those keep what a page asks for on the virtual screen once, here, and then call
// the backend's protected `*_impl`: a backend only carries an operation out, so two backends
// (or a backend and the tests' fake) cannot disagree on what is allowed.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_geometry.h"
#include "util/result.h"

namespace shell {

using quillet::Status;

// The virtual screen when the display names no monitor.
inline constexpr ScreenRect kFallbackScreen{0, 0, 1920, 1080};

// The most rectangles a page may give as the parts of its window it draws.
inline constexpr std::size_t kMaxShapeRects = 512;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  // ---- The host's operations. Issued on the event-loop thread they take effect before they
  // return; from any other thread they are queued to the loop and answer success.
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;

  // ---- A page's operations on its own window. Thread: event loop. A failure is the backend's
  // error text, answered to the page as it is.

  // As the desktop's close button: the window-event hook may keep the window open.
  Status request_close() { return close_impl(); }
  Status minimize() { return minimize_impl(); }
  Status toggle_maximize() { return toggle_maximize_impl(); }
  bool is_maximized() { return is_maximized_impl(); }
  bool is_visible() { return is_visible_impl(); }
  // Moves the window with the pointer from the page's last button press until its release; the
  // page then hears of that release as of any other, though the window manager took it.
  Status start_dragging() { return start_dragging_impl(); }
  // Click-through: every pointer event in the window's rectangle goes to what lies below.
  Status set_ignore_cursor_events(bool ignore) { return set_ignore_cursor_events_impl(ignore); }
  // The parts of the window its page draws, in logical pixels from the window's top-left corner,
  // measured on a page of `page` logical pixels (both positive), cut here to that page: `input`
  // (the drawn parts' boxes) takes the pointer, and where no compositor blends the clear parts
  // away, only `drawn` (exactly what is drawn) is on the screen; until the first call the whole
  // window does both. A page whose size is no longer the window's measured a layout that is
  // gone: it changes nothing.
  Status set_shape(std::vector<ScreenRect> input, std::vector<ScreenRect> drawn, WindowSize page);
  // The outer top-left corner to `asked` (physical pixels), moved so that the window lies on the
  // virtual screen.
  Status set_position(WindowPoint asked);
  // `asked` in logical pixels, cut to the virtual screen's size at the window's scale (and to one
  // pixel at least).
  Status set_size(WindowSize asked);
  // Both in one step: the size as set_size keeps it, the corner as set_position keeps it for a
  // window of that size. What the page drew stays where it is on the screen until the view has
  // drawn the page at the new size.
  Status move_resize(WindowPoint asked_at, WindowSize asked_size);
  // The outer position and size (physical pixels) once the moves and resizes asked for have been
  // carried out, so that a page reads what it has just set. `answer` runs on the event loop,
  // during the call or later.
  void outer_position(std::function<void(WindowPoint)> answer);
  void outer_size(std::function<void(WindowSize)> answer);
  // Device pixels per logical pixel, 1 at least.
  int scale_factor();
  // The monitor that holds most of the window; none when it lies on none.
  std::optional<Monitor> current_monitor();
  std::optional<Monitor> primary_monitor();
  std::vector<Monitor> available_monitors() { return monitors_impl(); }

 protected:
  virtual Status close_impl() = 0;
  virtual Status minimize_impl() = 0;
  virtual Status toggle_maximize_impl() = 0;
  virtual bool is_maximized_impl() = 0;
  virtual bool is_visible_impl() = 0;
  virtual Status start_dragging_impl() = 0;
  virtual Status set_ignore_cursor_events_impl(bool ignore) = 0;
  // Already kept on the virtual screen.
  virtual Status set_position_impl(WindowPoint at) = 0;
  virtual Status set_size_impl(WindowSize logical) = 0;
  // Already kept on the virtual screen; `at` is for a window of `logical` times the scale.
  virtual Status move_resize_impl(WindowPoint at, WindowSize logical) = 0;
  // Cut to `page`, which may differ from the window's size: the backend knows that best.
  virtual Status set_shape_impl(std::vector<ScreenRect> input, std::vector<ScreenRect> drawn,
                                WindowSize page) = 0;
  virtual void outer_position_impl(std::function<void(WindowPoint)> answer) = 0;
  virtual void outer_size_impl(std::function<void(WindowSize)> answer) = 0;
  virtual int scale_factor_impl() = 0;
  // Where the window is now (physical pixels), without waiting for moves on their way.
  virtual ScreenRect frame_impl() = 0;
  // The monitors with names and work areas, in the display server's order.
  virtual std::vector<Monitor> monitors_impl() = 0;
  // Only where the monitors lie: a backend may skip what work areas cost to read.
  virtual std::vector<ScreenRect> monitor_rects_impl() = 0;

 private:
  ScreenRect virtual_screen_now();
};

}  // namespace shell
