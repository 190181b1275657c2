// The screen of a test desktop, for the end-to-end tests and the screenshots of the real app.
//
//   quillet-test-screen background '#RRGGBB'   paints the desktop's background in one colour
//   quillet-test-screen shot FILE.png          saves what is on the screen, as composited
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
#include <gdk/gdk.h>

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

int shot(int argc, char** argv, const char* file) {
  gdk_init(&argc, &argv);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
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
  if (argc == 3 && std::strcmp(argv[1], "shot") == 0) return shot(argc, argv, argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "desktop") == 0) return describe_desktop();
  usage("expected: background '#RRGGBB' | shot FILE.png | desktop");
}
