// What a window draws, as the X server sees it: for the end-to-end tests and benchmarks that check
// which parts of the app's windows are repainted while nothing on them changes.
//
//   quillet-test-damage WINDOW SECONDS   watches the X window WINDOW (a number, decimal or 0x…)
//                                        for SECONDS and prints, one line each, every rectangle
//                                        drawn into it: "MS X Y WIDTH HEIGHT", MS since the
//                                        watch began, the rectangle in the window's own pixels.
//                                        The first line is "ready" once the watch is in place.
//
// The Damage extension reports each drawing request's rectangle ("raw" reports), so a client that
// repaints only what changed shows small rectangles and one that repaints the whole window shows
// the whole window each frame.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "quillet-test-damage: %s\n", why);
  std::exit(2);
}

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) usage("usage: quillet-test-damage WINDOW SECONDS");
  char* end = nullptr;
  const unsigned long window = std::strtoul(argv[1], &end, 0);
  if (*end != '\0' || window == 0) usage("the window is not a number");
  const double seconds = std::strtod(argv[2], &end);
  if (*end != '\0' || !(seconds > 0)) usage("the seconds are not a positive number");

  Display* d = XOpenDisplay(nullptr);
  if (!d) usage("no display");
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) usage("the server has no Damage");
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, window, &attributes)) usage("no such window");
  // A window that goes away during the watch ends its reports, not this program.
  XSetErrorHandler(ignore_errors);
  Damage damage = XDamageCreate(d, window, XDamageReportRawRectangles);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  const int fd = ConnectionNumber(d);
  for (;;) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != event_base + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      std::printf("%lld %d %d %u %u\n", static_cast<long long>(ms), notify.area.x, notify.area.y,
                  notify.area.width, notify.area.height);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
    timeval timeout{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    select(fd + 1, &readable, nullptr, nullptr, &timeout);
  }
  XDamageDestroy(d, damage);
  XCloseDisplay(d);
  std::fflush(stdout);
  return 0;
}
