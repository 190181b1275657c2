/*
 * Asks the X server directly for the monitors, their work areas and a window's outer position, and
 * sends it moves, resizes, shapes and bit gravity. Everything read from window properties passes
 * through read_longs, which turns failure into an empty vector, so callers judge a property by its
 * element count alone. read_x11_monitors builds the list first, settles the primary monitor next
 * and works out work areas last, from struts or from the desktop's published area. No state is
 * kept between calls.
 */
#include "shell/gtk/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

namespace shell::gtk {

namespace {

// A 32-bit property as numbers (Xlib hands them out as longs); empty when it is missing, of
// another type or the window is gone.
std::vector<long> read_longs(Display* d, Window w, const char* name, Atom type, long most) {
  // True means look up only: an atom the server has never heard of comes back as 0 instead of
  // being created.
  Atom property = XInternAtom(d, name, True);
  if (property == 0) return {};  // nobody ever set it
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  // The read starts at offset 0 and stops after `most` items, so a longer property is cut off
  // without notice. A property of another type still yields Success, with no items, hence the
  // check of `actual`.
  if (XGetWindowProperty(d, w, property, 0, most, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32 && actual == type) {
    // Format 32 arrives as an array of long even where long has 64 bits, and `count` is in items,
    // not bytes.
    auto* values = reinterpret_cast<long*>(data);
    out.assign(values, values + count);
  }
  // Xlib can hand out a buffer even when there are no items, so it is freed whether or not the
  // values were taken.
  if (data) XFree(data);
  return out;
}

// Requests zero items, so only the type comes back. That tells a property that is present but
// empty from a missing one, which read_longs reports alike.
bool property_exists(Display* d, Window w, const char* name, Atom type) {
  Atom property = XInternAtom(d, name, True);
  if (property == 0) return false;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(d, w, property, 0, 0, False, type, &actual, &format, &count,
                                  &after, &data) == Success &&
               actual == type;
  if (data) XFree(data);
  return found;
}

// Clamps instead of wrapping: where long has 64 bits, 3000000000 becomes 2147483647 rather than a
// negative number.
int narrow(long v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

std::vector<Strut> read_struts(Display* d, Window root) {
  std::vector<Strut> struts;
  for (long client : read_longs(d, root, "_NET_CLIENT_LIST", XA_WINDOW, 4096)) {
    Window w = static_cast<Window>(client);
    // The partial strut wins over the plain one, and the `continue` below keeps a window that sets
    // both from being counted twice.
    auto v = read_longs(d, w, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, 12);
    if (v.size() == 12) {
      struts.push_back(Strut{narrow(v[0]), narrow(v[1]), narrow(v[2]), narrow(v[3]), narrow(v[4]),
                             narrow(v[5]), narrow(v[6]), narrow(v[7]), narrow(v[8]), narrow(v[9]),
                             narrow(v[10]), narrow(v[11])});
      continue;
    }
    v = read_longs(d, w, "_NET_WM_STRUT", XA_CARDINAL, 4);
    if (v.size() == 4) {
      // The plain form has only four widths, so each gets the range 0 to kWhole: {0, 0, 30, 0}
      // reserves 30 pixels along the whole top. Adding one to kWhole still fits an int.
      constexpr int kWhole = INT32_MAX - 1;  // the whole edge
      struts.push_back(Strut{narrow(v[0]), narrow(v[1]), narrow(v[2]), narrow(v[3]), 0, kWhole, 0,
                             kWhole, 0, kWhole, 0, kWhole});
    }
  }
  return struts;
}

// The desktop's work area of the current desktop, as the window manager publishes it.
std::optional<ScreenRect> net_workarea(Display* d, Window root) {
  auto areas = read_longs(d, root, "_NET_WORKAREA", XA_CARDINAL, 4 * 64);
  auto current = read_longs(d, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
  std::size_t desktop = current.empty() || current[0] < 0 ? 0 : std::size_t(current[0]);
  // Each desktop takes four values: desktop 2 needs 12, and if only 4 were published the first
  // desktop's area stands in. The same happens to an index past the 64 desktops read.
  if (areas.size() < 4 * (desktop + 1)) desktop = 0;
  if (areas.size() < 4) return std::nullopt;
  const long* a = &areas[4 * desktop];
  return ScreenRect{narrow(a[0]), narrow(a[1]), narrow(a[2]), narrow(a[3])};
}

}  // namespace

std::vector<X11Monitor> read_x11_monitors(XDisplay* display, WorkAreas work_areas) {
  Display* d = display;
  Window root = DefaultRootWindow(d);
  WindowSize screen{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  std::vector<X11Monitor> out;

  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5: version 1.4 gives 104 and is turned away, 1.5 gives 105 and
  // 2.0 gives 200.
  if (XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
      major * 100 + minor >= 105) {
    int n = 0;
    // True limits the list to active monitors.
    if (XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &n)) {
      for (int i = 0; i < n; ++i) {
        X11Monitor m;
        if (char* name = list[i].name ? XGetAtomName(d, list[i].name) : nullptr) {
          m.name = name;
          XFree(name);
        }
        // The number is the place in the server's list, counting entries dropped below: the third
        // stays "monitor-3" even if the second had no area.
        if (m.name.empty()) m.name = "monitor-" + std::to_string(i + 1);
        m.primary = list[i].primary != 0;
        m.rect = {list[i].x, list[i].y, list[i].width, list[i].height};
        if (m.rect.width > 0 && m.rect.height > 0) out.push_back(std::move(m));
      }
      XRRFreeMonitors(list);
    }
  }
  // Reached without RandR 1.5, on a failed query or when each entry had no area. From here on
  // `out` has at least one element, which out.front() below relies on.
  if (out.empty()) out.push_back({"screen", true, {0, 0, screen.width, screen.height}, {}});

  bool has_primary = false;
  for (auto& m : out) {
    // The first marked monitor keeps the flag and later ones lose it: marks 0, 1, 1 become 0, 1,
    // 0.
    m.primary = m.primary && !has_primary;
    has_primary = has_primary || m.primary;
  }
  if (!has_primary) out.front().primary = true;
  if (work_areas == WorkAreas::Skip) return out;

  // Tests for presence, not content: an empty client list means there are no docks, and must not
  // fall back to _NET_WORKAREA.
  if (property_exists(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto struts = read_struts(d, root);
    for (auto& m : out) m.work_area = work_area_of(m.rect, screen, struts);
  } else {
    auto desktop = net_workarea(d, root);
    for (auto& m : out) {
      // The published area is one rectangle for the whole desktop, so it is cut to each monitor:
      // {0, 30, 3840, 1050} on a monitor {1920, 0, 1920, 1080} leaves {1920, 30, 1920, 1050}. A
      // monitor with no overlap keeps its full rectangle.
      auto common = desktop ? intersection(m.rect, *desktop) : std::nullopt;
      m.work_area = common ? *common : m.rect;
    }
  }
  return out;
}

std::optional<WindowPoint> x11_outer_position(XDisplay* display, XWindowId window) {
  Display* d = display;
  Window child = 0;
  int x = 0, y = 0;
  // Translating the window's own origin gives root coordinates even when the window manager has
  // put the window inside a frame.
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  // _NET_FRAME_EXTENTS: left, right, top, bottom of the frame the window manager draws.
  auto extents = read_longs(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  if (extents.size() == 4) {
    // A window at (105, 140) with extents 5, 5, 30, 5 has its frame at (100, 110).
    x -= narrow(extents[0]);
    y -= narrow(extents[2]);
  }
  return WindowPoint{x, y};
}

void x11_move(XDisplay* display, XWindowId window, WindowPoint at) {
  XMoveWindow(display, window, at.x, at.y);
  // Xlib buffers requests; the flush sends this one now without waiting for an answer.
  XFlush(display);
}

void x11_move_resize(XDisplay* display, XWindowId window, WindowPoint at, WindowSize size) {
  // Width and height must be at least 1: the protocol refuses zero, and a negative value would
  // turn into a huge unsigned one.
  XMoveResizeWindow(display, window, at.x, at.y, static_cast<unsigned>(size.width),
                    static_cast<unsigned>(size.height));
  XFlush(display);
}

void x11_set_bounding_shape(XDisplay* display, XWindowId window,
                            const std::optional<std::vector<ScreenRect>>& rects) {
  if (!rects) {
    // A mask of 0 (None) removes the shape, so the window is whole again. An empty vector takes
    // the other branch and sets an empty shape instead.
    XShapeCombineMask(display, window, ShapeBounding, 0, 0, 0, ShapeSet);
  } else {
    std::vector<XRectangle> list;
    for (const auto& r : *rects) {
      // XRectangle has 16-bit fields: positions must lie within -32768 to 32767 and sizes within 0
      // to 65535.
      list.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                      static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)});
    }
    // ShapeSet replaces the earlier shape; Unsorted promises nothing about the order of the
    // rectangles.
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, list.data(),
                            static_cast<int>(list.size()), ShapeSet, Unsorted);
  }
  XFlush(display);
}

void x11_keep_contents(XDisplay* display, XWindowId window, KeptCorner corner) {
  XSetWindowAttributes attributes{};
  switch (corner) {
    case KeptCorner::TopLeft: attributes.bit_gravity = NorthWestGravity; break;
    case KeptCorner::TopRight: attributes.bit_gravity = NorthEastGravity; break;
    case KeptCorner::BottomLeft: attributes.bit_gravity = SouthWestGravity; break;
    case KeptCorner::BottomRight: attributes.bit_gravity = SouthEastGravity; break;
  }
  // The mask names bit gravity alone, so the zeroed fields are ignored. Nothing is flushed here:
  // the request leaves with the next flush, ahead of any resize issued after it, so call this
  // before resizing.
  XChangeWindowAttributes(display, window, CWBitGravity, &attributes);
}

}  // namespace shell::gtk
