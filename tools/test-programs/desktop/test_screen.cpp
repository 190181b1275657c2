// The screen of a test desktop, for the end-to-end tests and the screenshots of the real app.
//
//   quillet-test-screen background '#RRGGBB'   paints the desktop's background in one colour
//   quillet-test-screen shot FILE.png [X Y W H] saves what is on the screen, as composited (or
//                                              the part of it from X, Y of W × H pixels)
//   quillet-test-screen monitors two|one       splits the screen into two RandR 1.5 monitors side
//                                              by side ("QUILLET-LEFT", the primary, with the
//                                              screen's output, and "QUILLET-RIGHT", False), or
//                                              leaves the left one alone, as when a display is
//                                              unplugged (the server needs -noreset to keep them)
//   quillet-test-screen desktop                answers what runs, one word a line: "wm" when a
//                                              window manager runs, "compositor" when a
//                                              compositing manager runs, "frames" when the
//                                              window manager takes client-side frames
//                                              (_GTK_FRAME_EXTENTS, which GTK needs to draw its
//                                              own shadow)
//
// The background is set the way desktop tools do (a root pixmap named in _XROOTPMAP_ID and kept
// after this program ends), so that a compositor paints it behind the windows and their shadows.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "quillet-test-screen: %s\n", why);
  std::exit(2);
}

int set_background(const char* colour) {
  unsigned r = 0, g = 0, b = 0;
  if (std::strlen(colour) != 7 || std::sscanf(colour, "#%02x%02x%02x", &r, &g, &b) != 3) {
    usage("the colour is not #RRGGBB");
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) usage("no display");
  int screen = DefaultScreen(d);
  Window root = RootWindow(d, screen);
  unsigned width = static_cast<unsigned>(DisplayWidth(d, screen));
  unsigned height = static_cast<unsigned>(DisplayHeight(d, screen));
  // The pixmap outlives this connection, as with xsetroot and hsetroot.
  XSetCloseDownMode(d, RetainPermanent);
  Pixmap pixmap =
      XCreatePixmap(d, root, width, height, static_cast<unsigned>(DefaultDepth(d, screen)));
  XGCValues values{};
  values.foreground = (r << 16) | (g << 8) | b;
  GC gc = XCreateGC(d, pixmap, GCForeground, &values);
  XFillRectangle(d, pixmap, gc, 0, 0, width, height);
  XFreeGC(d, gc);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    Atom atom = XInternAtom(d, name, False);
    XChangeProperty(d, root, atom, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pixmap), 1);
  }
  XSetWindowBackgroundPixmap(d, root, pixmap);
  XClearWindow(d, root);
  XCloseDisplay(d);
  return 0;
}

bool root_lists(Display* d, const char* property, const char* atom_name) {
  Atom property_atom = XInternAtom(d, property, False);
  Atom wanted = XInternAtom(d, atom_name, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, DefaultRootWindow(d), property_atom, 0, 4096, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

int describe_desktop() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) usage("no display");
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      count == 1) {
    std::puts("wm");
  }
  if (data) XFree(data);
  std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  if (XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != 0) {
    std::puts("compositor");
  }
  if (root_lists(d, "_NET_SUPPORTED", "_GTK_FRAME_EXTENTS")) std::puts("frames");
  XCloseDisplay(d);
  return 0;
}

// A monitor set again over an existing one of its name may be refused; the list that results
// is what counts.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// Through Xlib: XCB 1.15 miscounts the length of the set-monitor request.
int set_monitors(const char* layout) {
  bool two = std::strcmp(layout, "two") == 0;
  if (!two && std::strcmp(layout, "one") != 0) usage("expected monitors two|one");
  Display* d = XOpenDisplay(nullptr);
  if (!d) usage("no display");
  XSetErrorHandler(ignore_x_error);
  Window root = DefaultRootWindow(d);
  int height = DisplayHeight(d, DefaultScreen(d));
  int half = DisplayWidth(d, DefaultScreen(d)) / 2;
  Atom left_name = XInternAtom(d, "QUILLET-LEFT", False);
  Atom right_name = XInternAtom(d, "QUILLET-RIGHT", False);
  if (two) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    if (!res || res->noutput < 1) usage("the screen has no RandR output");
    XRRMonitorInfo* left = XRRAllocateMonitor(d, 1);
    *left = XRRMonitorInfo{left_name, 1, 0, 1, 0, 0, half, height, 508, 286, left->outputs};
    left->outputs[0] = res->outputs[0];
    XRRSetMonitor(d, root, left);
    XRRFreeMonitors(left);
    XRRFreeScreenResources(res);
    XRRMonitorInfo* right = XRRAllocateMonitor(d, 0);
    *right = XRRMonitorInfo{right_name, 0, 0, 0, half, 0, half, height, 508, 286, right->outputs};
    XRRSetMonitor(d, root, right);
    XRRFreeMonitors(right);
  } else {
    XRRDeleteMonitor(d, root, right_name);
  }
  XSync(d, False);
  int n = 0;
  bool left_there = false, right_there = false;
  XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &n);
  for (int i = 0; i < n; ++i) {
    left_there = left_there || list[i].name == left_name;
    right_there = right_there || list[i].name == right_name;
  }
  if (list) XRRFreeMonitors(list);
  XCloseDisplay(d);
  if (n != (two ? 2 : 1) || !left_there || right_there != two) {
    std::fprintf(stderr, "quillet-test-screen: RandR lists %d monitors, not the ones set\n", n);
    return 1;
  }
  return 0;
}

int shot(int argc, char** argv, const char* file, const int* region) {
  gdk_init(&argc, &argv);
  GdkWindow* root = gdk_get_default_root_window();
  int x = 0, y = 0, width = gdk_window_get_width(root), height = gdk_window_get_height(root);
  if (region) {
    x = std::max(region[0], 0);
    y = std::max(region[1], 0);
    width = std::min(region[2], gdk_window_get_width(root) - x);
    height = std::min(region[3], gdk_window_get_height(root) - y);
    if (width <= 0 || height <= 0) usage("the region lies off the screen");
  }
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(root, x, y, width, height);
  if (!pixels) usage("cannot read the screen");
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixels, file, "png", &error, nullptr)) {
    std::fprintf(stderr, "quillet-test-screen: %s\n", error->message);
    return 1;
  }
  g_object_unref(pixels);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "background") == 0) return set_background(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "shot") == 0) return shot(argc, argv, argv[2], nullptr);
  if (argc == 7 && std::strcmp(argv[1], "shot") == 0) {
    int region[4];
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      region[i] = static_cast<int>(std::strtol(argv[3 + i], &end, 10));
      if (end == argv[3 + i] || *end != '\0') usage("the region is not four numbers");
    }
    return shot(argc, argv, argv[2], region);
  }
  if (argc == 3 && std::strcmp(argv[1], "monitors") == 0) return set_monitors(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "desktop") == 0) return describe_desktop();
  usage("expected: background '#RRGGBB' | shot FILE.png [X Y W H] | monitors two|one | desktop");
}
