// Another application's top-level window, for the full-screen probe's functional tests.
//
//   quillet-test-window --x X --y Y --width W --height H [--mode normal|fullscreen|maximized|dock]
//
// A dock is a panel along the bottom of the monitor it stands on: it keeps its own height free
// there (_NET_WM_STRUT_PARTIAL), across its own width.
//
// Asks the window manager for the state before the window is mapped, the way applications that
// start full screen do, asks to be activated once it is mapped, prints "mapped 0x<id>" and then
// follows commands on standard input, one a line: "close" destroys the window and ends the program
// (so does the end of the input). A press of a mouse button in the window prints
// "click X Y" (root coordinates).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "quillet-test-window: %s\n", why);
  std::exit(2);
}

int number(const char* text) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') usage("not a number");
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  int x = 0, y = 0, width = 640, height = 480;
  std::string mode = "normal";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--x")
      x = number(argv[i + 1]);
    else if (key == "--y")
      y = number(argv[i + 1]);
    else if (key == "--width")
      width = number(argv[i + 1]);
    else if (key == "--height")
      height = number(argv[i + 1]);
    else if (key == "--mode")
      mode = argv[i + 1];
    else
      usage("unknown option");
  }
  if (mode != "normal" && mode != "fullscreen" && mode != "maximized" && mode != "dock")
    usage("unknown mode");

  Display* d = XOpenDisplay(nullptr);
  if (!d) usage("no display");
  Window root = DefaultRootWindow(d);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(d, DefaultScreen(d));
  attrs.event_mask = StructureNotifyMask | ButtonPressMask;
  Window w =
      XCreateWindow(d, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);

  XSizeHints* size = XAllocSizeHints();
  size->flags = USPosition | USSize;
  size->x = x;
  size->y = y;
  size->width = width;
  size->height = height;
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = True;
  hints->initial_state = NormalState;
  XClassHint* klass = XAllocClassHint();
  klass->res_name = const_cast<char*>("quillet-test-window");
  klass->res_class = const_cast<char*>("QuilletTestWindow");
  XTextProperty title;
  char* title_text = const_cast<char*>("Quillet test window");
  XStringListToTextProperty(&title_text, 1, &title);
  XSetWMProperties(d, w, &title, &title, nullptr, 0, size, hints, klass);

  long pid = static_cast<long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  std::vector<Atom> state;
  if (mode == "fullscreen") state.push_back(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
  if (mode == "maximized") {
    state.push_back(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    state.push_back(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  }
  if (mode == "dock") {
    Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    // A bottom strut counts up from the bottom edge of the whole X screen, not of a monitor.
    long screen_height = DisplayHeight(d, DefaultScreen(d));
    long strut[12] = {0, 0, 0, screen_height - y, 0, 0, 0, 0, 0, 0, x, x + width - 1};
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
  }
  if (!state.empty()) {
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state.data()), static_cast<int>(state.size()));
  }
  XMapWindow(d, w);
  XFlush(d);

  bool announced = false;
  std::string line;
  for (;;) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ButtonPress) {
        std::printf("click %d %d\n", ev.xbutton.x_root, ev.xbutton.y_root);
        std::fflush(stdout);
      }
      if (ev.type == MapNotify && !announced) {
        // Ask to be the active window, as a pager would: window managers grant that at once,
        // without their focus-stealing rules for new windows.
        XEvent activate{};
        activate.xclient.type = ClientMessage;
        activate.xclient.window = w;
        activate.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        activate.xclient.format = 32;
        activate.xclient.data.l[0] = 2;  // source: pager
        activate.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
        XFlush(d);
        std::printf("mapped 0x%lx\n", static_cast<unsigned long>(w));
        std::fflush(stdout);
        announced = true;
      }
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      char buf[256];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
      if (line.find("close") != std::string::npos) break;
    }
  }
  XDestroyWindow(d, w);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
