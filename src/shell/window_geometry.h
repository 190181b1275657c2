#pragma once
// Where a page may put its own window: sizes and positions it asks for are kept on the virtual
// screen (the smallest rectangle holding every monitor), as the Windows shell keeps them, so that
// no page can stretch a window, always on top, across every monitor or move it out of reach.

#include <optional>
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

// The bounding rectangle of the monitors (physical pixels); none without a monitor of any size.
std::optional<ScreenRect> virtual_screen(const std::vector<ScreenRect>& monitors);

// A size asked for in logical pixels, cut to the virtual screen's size at the window's scale.
WindowSize clamp_window_size(WindowSize asked, const ScreenRect& screen, int scale);

// A top-left corner asked for in physical pixels, moved so that a window of `outer` physical
// pixels lies on the virtual screen (at its left or top edge when it is the larger).
WindowPoint clamp_window_position(WindowPoint asked, WindowSize outer, const ScreenRect& screen);

}  // namespace shell
