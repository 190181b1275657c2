#pragma once
// Where a page may put its own window: sizes and positions it asks for are kept on the virtual
// screen (the smallest rectangle holding every monitor), as the Windows shell keeps them, so that
// no page can stretch a window, always on top, across every monitor or move it out of reach.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct WindowSize {
  int width = 0, height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowPoint {
  int x = 0, y = 0;
  friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};

// A monitor in physical pixels: the display server's name for it, whether it is the primary one,
// where it lies, and its work area (the monitor less the docks' struts).
struct Monitor {
  std::string name;
  bool primary = false;
  ScreenRect rect;
  ScreenRect work_area;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The bounding rectangle of the monitors (physical pixels); none without a monitor of any size.
std::optional<ScreenRect> virtual_screen(const std::vector<ScreenRect>& monitors);

// A size asked for in logical pixels, cut to the virtual screen's size at the window's scale.
WindowSize clamp_window_size(WindowSize asked, const ScreenRect& screen, int scale);

// A top-left corner asked for in physical pixels, moved so that a window of `outer` physical
// pixels lies on the virtual screen (at its left or top edge when it is the larger).
WindowPoint clamp_window_position(WindowPoint asked, WindowSize outer, const ScreenRect& screen);

// Space a dock keeps free along the screen's edges (_NET_WM_STRUT_PARTIAL): a thickness from each
// edge of the whole screen and the span it covers along that edge, both ends included. A dock
// that sets only _NET_WM_STRUT covers its edges whole.
struct Strut {
  int left = 0, right = 0, top = 0, bottom = 0;
  int left_start_y = 0, left_end_y = 0, right_start_y = 0, right_end_y = 0;
  int top_start_x = 0, top_end_x = 0, bottom_start_x = 0, bottom_end_x = 0;
};

// A monitor less the struts that reach into it; `screen` is the size of the whole X screen, from
// whose edges struts are measured. A strut beside another monitor leaves this one whole.
ScreenRect work_area_of(const ScreenRect& monitor, WindowSize screen,
                        const std::vector<Strut>& struts);

// The common part of two rectangles, none when they only touch or lie apart.
std::optional<ScreenRect> intersection(const ScreenRect& a, const ScreenRect& b);

// The monitor that holds most of the window (the first of equals); none when it is on none.
std::optional<std::size_t> monitor_of_window(const std::vector<ScreenRect>& monitors,
                                             const ScreenRect& window);

// Where a window goes when its monitor went away: none while its centre is still on a monitor,
// else its position kept inside `work_area` (the primary monitor's), as Windows does when a
// display is removed.
std::optional<WindowPoint> rescue_position(const std::vector<ScreenRect>& monitors,
                                           const ScreenRect& window, const ScreenRect& work_area);

}  // namespace shell
