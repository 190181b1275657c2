#pragma once
// The X11 desktop as the companion window's placement needs it, in device (physical) pixels:
// the RandR 1.5 monitor list with names and work areas, and a window's outer position read and
// set without the toolkit's logical-pixel rounding. GDK's own monitor list cannot serve: it drops
// RandR monitors without an output and names the rest by their model.
//
// Thread: the GTK loop (or any one thread that owns `display`). X errors from windows that
// vanish between two requests are the caller's to trap (GDK's error trap in the backend, an
// error handler in tests).

#include <optional>
#include <string>
#include <vector>

#include "shell/window_geometry.h"

struct _XDisplay;

namespace shell::gtk {

using XDisplay = ::_XDisplay;
using XWindowId = unsigned long;

// A monitor as the shell's windows report it; its name is the RandR monitor's atom name, or
// "screen" for a screen without RandR 1.5 monitors.
using X11Monitor = Monitor;

// The monitors of the display's default screen in the server's order, exactly one of them primary
// (the one RandR marks, else the first). Without RandR 1.5 monitors the screen is the one monitor.
// Work areas: each monitor less the struts of the docks the window manager lists; without that
// list, the monitor within the desktop's _NET_WORKAREA. Reading work areas asks every client
// window for its struts: a caller that needs only where the monitors lie skips them (each work
// area then stays empty).
enum class WorkAreas { Read, Skip };
std::vector<X11Monitor> read_x11_monitors(XDisplay* display,
                                          WorkAreas work_areas = WorkAreas::Read);

// The top-left corner of the window's frame on the root window (the window itself when the
// window manager draws no frame); none when the window is gone.
std::optional<WindowPoint> x11_outer_position(XDisplay* display, XWindowId window);

// Asks for the window's frame to go to `at` (north-west gravity: the window manager puts the
// frame's corner there).
void x11_move(XDisplay* display, XWindowId window, WindowPoint at);

// Both in one request: the frame's corner to `at`, the window to `size` (device pixels).
void x11_move_resize(XDisplay* display, XWindowId window, WindowPoint at, WindowSize size);

// The window's bounding shape: the rectangles (device pixels from its corner), or the whole
// window when there are none.
void x11_set_bounding_shape(XDisplay* display, XWindowId window,
                            const std::optional<std::vector<ScreenRect>>& rects);

// Which corner of a window's contents the X server keeps in place on the screen when the
// window's size changes (its bit gravity): the one at the window's edges that stay put.
enum class KeptCorner { TopLeft, TopRight, BottomLeft, BottomRight };
void x11_keep_contents(XDisplay* display, XWindowId window, KeptCorner corner);

}  // namespace shell::gtk
