#include "platform/linux/linux_services.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#undef Status  // Xlib's macro; this file uses quillet::Status

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::linux_desktop {

namespace {

// Set by the error handler while a grab is being made; X reports BadAccess when another client
// already holds the same key combination.
std::atomic<int> g_grab_error{0};

int record_error(Display*, XErrorEvent* e) {
  g_grab_error = e->error_code;
  return 0;
}

KeySym keysym_for(const std::string& key) {
  if (key.size() == 4 && key.compare(0, 3, "Key") == 0 && key[3] >= 'A' && key[3] <= 'Z') {
    return XK_a + (key[3] - 'A');
  }
  return NoSymbol;
}

unsigned modifiers_for(const Shortcut& s) {
  unsigned m = 0;
  if (s.ctrl) m |= ControlMask;
  if (s.alt) m |= Mod1Mask;
  if (s.shift) m |= ShiftMask;
  if (s.super) m |= Mod4Mask;
  return m;
}

// The key grab on the root window, served by a thread of its own with its own X connection so
// that it never touches the toolkit's connection. Both come with the first registration: nothing
// is grabbed before the page asks, and start-up need not wait for a second X connection.
class X11Shortcut final : public GlobalShortcut {
 public:
  X11Shortcut() = default;

  ~X11Shortcut() override {
    if (thread_.joinable()) {
      (void)!::write(wake_[1], "x", 1);
      thread_.join();
    }
    if (display_) XCloseDisplay(display_);
  }

  bool is_registered(const Shortcut& s) const override {
    std::lock_guard lock(mutex_);
    for (const auto& [code, held] : grabs_) {
      if (held == s) return true;
    }
    return false;
  }

  quillet::Status register_shortcut(const Shortcut& s) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return quillet::fail_text("global shortcuts are not available: no X11 display");
    KeySym sym = keysym_for(s.key);
    if (sym == NoSymbol) return quillet::fail_text("unsupported key " + s.key);
    KeyCode code = XKeysymToKeycode(display_, sym);
    Window root = DefaultRootWindow(display_);
    unsigned mods = modifiers_for(s);
    auto old = XSetErrorHandler(record_error);
    g_grab_error = 0;
    // The same combination with Caps Lock and Num Lock in any state.
    for (unsigned extra :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
      XGrabKey(display_, code, mods | extra, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display_, False);
    int error = g_grab_error;
    if (error != 0) {
      for (unsigned extra :
           {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
        XUngrabKey(display_, code, mods | extra, root);
      }
      XSync(display_, False);
    }
    XSetErrorHandler(old);
    if (error == BadAccess) {
      return quillet::fail_text("the key combination is already registered by another application");
    }
    if (error != 0) return quillet::fail_text("the key combination could not be registered");
    grabs_[code] = s;
    XFlush(display_);
    return {};
  }

  quillet::Status unregister_shortcut(const Shortcut& s) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return quillet::fail_text("global shortcuts are not available: no X11 display");
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
      if (!(it->second == s)) continue;
      Window root = DefaultRootWindow(display_);
      for (unsigned extra :
           {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
        XUngrabKey(display_, it->first, modifiers_for(s) | extra, root);
      }
      XFlush(display_);
      grabs_.erase(it);
      return {};
    }
    return {};
  }

 private:
  // Opens the connection and starts its thread on the first call; answers whether there is a
  // connection. A display that could not be opened is not tried again. Holds mutex_.
  bool connect() {
    if (tried_) return display_ != nullptr;
    tried_ = true;
    if (const char* d = std::getenv("DISPLAY"); d && *d) display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    if (::pipe(wake_) == 0) thread_ = std::thread([this] { serve(); });
    return true;
  }

  void serve() {
    int xfd = ConnectionNumber(display_);
    for (;;) {
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      for (;;) {
        std::optional<std::pair<Shortcut, ShortcutState>> hit;
        {
          std::lock_guard lock(mutex_);
          if (!XPending(display_)) break;
          XEvent ev;
          XNextEvent(display_, &ev);
          if (ev.type == KeyPress || ev.type == KeyRelease) {
            auto it = grabs_.find(static_cast<KeyCode>(ev.xkey.keycode));
            if (it != grabs_.end()) {
              hit = {it->second,
                     ev.type == KeyPress ? ShortcutState::Pressed : ShortcutState::Released};
            }
          }
        }
        if (hit) deliver(hit->first, hit->second);
      }
    }
  }

  bool tried_ = false;
  Display* display_ = nullptr;
  mutable std::mutex mutex_;
  std::map<KeyCode, Shortcut> grabs_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace

std::shared_ptr<GlobalShortcut> make_x11_shortcut() {
  return std::make_shared<X11Shortcut>();
}

}  // namespace platform::linux_desktop
