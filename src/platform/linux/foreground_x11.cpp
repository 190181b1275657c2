// The window in front on an X11 desktop, read through the window manager's EWMH properties and
// the RandR monitor list.
//
// XCB rather than Xlib: a window can vanish between two requests, and Xlib reports that through a
// process-wide error handler whose default ends the process (and which the toolkit and the key
// grab also install); XCB hands each request its own error. The probe keeps its own connection,
// never the toolkit's, opened on first use and opened again after the server went away.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/linux_services.h"

namespace platform::linux_desktop {

namespace {

template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// A reply, or null when the request failed (its error is dropped: every failure here has the
// same answer, the conservative one).
template <class T>
Reply<T> take(T* reply, xcb_generic_error_t* error) {
  std::free(error);
  return Reply<T>(reply);
}

constexpr const char* kAtomNames[] = {
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
};
enum AtomIndex {
  kActiveWindow,
  kWmPid,
  kWmState,
  kStateFullscreen,
  kStateMaxVert,
  kStateMaxHorz,
  kFrameExtents,
  kWindowType,
  kTypeDesktop,
  kAtomCount
};

class X11ForegroundProbe final : public ForegroundProbe {
 public:
  ~X11ForegroundProbe() override { disconnect(); }

  DesktopSample sample() override {
    std::lock_guard lock(mutex_);
    if (!connected() && !connect()) return {};
    DesktopSample out = read();
    // A broken connection stays broken: open a fresh one on the next pass.
    if (xcb_connection_has_error(conn_)) {
      disconnect();
      return {};
    }
    return out;
  }

 private:
  bool connected() const { return conn_ != nullptr; }

  bool connect() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    int screen_number = 0;
    conn_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn_)) {
      disconnect();
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      disconnect();
      return false;
    }
    root_ = it.data->root;
    screen_rect_ = Rect{0, 0, it.data->width_in_pixels, it.data->height_in_pixels};

    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i) {
      cookies[i] = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])),
                                   kAtomNames[i]);
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_randr_id);
    xcb_randr_query_version_cookie_t version_cookie{};
    if (ext && ext->present) version_cookie = xcb_randr_query_version(conn_, 1, 5);
    bool atoms_ok = true;
    for (int i = 0; i < kAtomCount; ++i) {
      xcb_generic_error_t* error = nullptr;
      auto reply = take(xcb_intern_atom_reply(conn_, cookies[i], &error), error);
      if (!reply) atoms_ok = false;
      atoms_[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    monitors_supported_ = false;
    if (ext && ext->present) {
      xcb_generic_error_t* error = nullptr;
      auto v = take(xcb_randr_query_version_reply(conn_, version_cookie, &error), error);
      monitors_supported_ =
          v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }
    if (!atoms_ok) {
      disconnect();
      return false;
    }
    return true;
  }

  void disconnect() {
    if (conn_) xcb_disconnect(conn_);
    conn_ = nullptr;
  }

  xcb_get_property_cookie_t ask(xcb_window_t w, AtomIndex property, xcb_atom_t type,
                                uint32_t length) {
    return xcb_get_property(conn_, 0, w, atoms_[property], type, 0, length);
  }

  // Two round trips: the active window and the monitors, then everything about that window.
  DesktopSample read() {
    DesktopSample out;
    auto active_cookie = ask(root_, kActiveWindow, XCB_ATOM_WINDOW, 1);
    xcb_randr_get_monitors_cookie_t monitors_cookie{};
    if (monitors_supported_) monitors_cookie = xcb_randr_get_monitors(conn_, root_, 1);

    xcb_generic_error_t* error = nullptr;
    auto active = take(xcb_get_property_reply(conn_, active_cookie, &error), error);
    out.monitors = read_monitors(monitors_cookie);

    xcb_window_t window = XCB_WINDOW_NONE;
    if (active && active->format == 32 && active->type == XCB_ATOM_WINDOW &&
        xcb_get_property_value_length(active.get()) >= 4) {
      window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get()));
    }
    if (window == XCB_WINDOW_NONE) return out;
    if (window == root_) {
      out.active = ActiveWindow{.desktop = true};
      return out;
    }

    auto pid_cookie = ask(window, kWmPid, XCB_ATOM_CARDINAL, 1);
    auto state_cookie = ask(window, kWmState, XCB_ATOM_ATOM, 64);
    auto type_cookie = ask(window, kWindowType, XCB_ATOM_ATOM, 32);
    auto extents_cookie = ask(window, kFrameExtents, XCB_ATOM_CARDINAL, 4);
    auto geometry_cookie = xcb_get_geometry(conn_, window);
    auto origin_cookie = xcb_translate_coordinates(conn_, window, root_, 0, 0);

    ActiveWindow w;
    auto pid = take(xcb_get_property_reply(conn_, pid_cookie, &error), error);
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
      w.pid = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
    }
    bool max_vert = false, max_horz = false;
    for (xcb_atom_t a :
         atom_list(take(xcb_get_property_reply(conn_, state_cookie, &error), error))) {
      if (a == atoms_[kStateFullscreen]) w.fullscreen = true;
      if (a == atoms_[kStateMaxVert]) max_vert = true;
      if (a == atoms_[kStateMaxHorz]) max_horz = true;
    }
    w.maximized = max_vert && max_horz;
    for (xcb_atom_t a :
         atom_list(take(xcb_get_property_reply(conn_, type_cookie, &error), error))) {
      if (a == atoms_[kTypeDesktop]) w.desktop = true;
    }
    uint32_t extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
    auto extents_reply = take(xcb_get_property_reply(conn_, extents_cookie, &error), error);
    if (extents_reply && extents_reply->format == 32 &&
        xcb_get_property_value_length(extents_reply.get()) >= 16) {
      std::memcpy(extents, xcb_get_property_value(extents_reply.get()), sizeof extents);
    }
    auto geometry = take(xcb_get_geometry_reply(conn_, geometry_cookie, &error), error);
    auto origin = take(xcb_translate_coordinates_reply(conn_, origin_cookie, &error), error);
    if (geometry && origin) {
      // The origin is the inside corner of the window's own border; the frame the window manager
      // drew lies around that border.
      std::int64_t border = geometry->border_width;
      std::int64_t x = std::int64_t{origin->dst_x} - border - extents[0];
      std::int64_t y = std::int64_t{origin->dst_y} - border - extents[2];
      std::int64_t width = std::int64_t{geometry->width} + 2 * border + extents[0] + extents[1];
      std::int64_t height = std::int64_t{geometry->height} + 2 * border + extents[2] + extents[3];
      if (fits(x) && fits(y) && fits(width) && fits(height)) {
        w.frame = Rect{std::int32_t(x), std::int32_t(y), std::int32_t(width), std::int32_t(height)};
      }
    }
    out.active = w;
    return out;
  }

  static bool fits(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

  static std::vector<xcb_atom_t> atom_list(Reply<xcb_get_property_reply_t> reply) {
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) return {};
    auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
  }

  // Without RandR 1.5 (or with no monitor listed) the screen itself is the one monitor.
  std::vector<Rect> read_monitors(xcb_randr_get_monitors_cookie_t cookie) {
    std::vector<Rect> monitors;
    if (monitors_supported_) {
      xcb_generic_error_t* error = nullptr;
      auto reply = take(xcb_randr_get_monitors_reply(conn_, cookie, &error), error);
      if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
          monitors.push_back(Rect{it.data->x, it.data->y, it.data->width, it.data->height});
        }
      }
    }
    if (monitors.empty()) monitors.push_back(screen_rect_);
    return monitors;
  }

  std::mutex mutex_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  Rect screen_rect_;
  xcb_atom_t atoms_[kAtomCount] = {};
  bool monitors_supported_ = false;
};

}  // namespace

std::shared_ptr<ForegroundProbe> make_x11_foreground_probe() {
  return std::make_shared<X11ForegroundProbe>();
}

}  // namespace platform::linux_desktop
