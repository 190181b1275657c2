#pragma once
// A system-wide key combination. The handler runs for each press and release of a registered
// shortcut, on whatever thread the backend delivers it.

#include <functional>
#include <string>

#include "util/result.h"

namespace platform {

struct Shortcut {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // physical key code name, e.g. "KeyK"
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class ShortcutState { Pressed, Released };

class GlobalShortcut {
 public:
  using Handler = std::function<void(const Shortcut&, ShortcutState)>;
  virtual ~GlobalShortcut() = default;

  void set_handler(Handler handler) { handler_ = std::move(handler); }
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
  // Fails with the backend's text when the desktop refuses (another client holds the keys, or
  // the session offers no key grabs).
  virtual quillet::Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual quillet::Status unregister_shortcut(const Shortcut& shortcut) = 0;

 protected:
  void deliver(const Shortcut& s, ShortcutState state) {
    if (handler_) handler_(s, state);
  }

 private:
  Handler handler_;
};

}  // namespace platform
