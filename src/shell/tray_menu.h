#pragma once
// The tray menu as a plain model: the host builds it, tests read and click it, and the desktop
// backend renders it.

#include <string>
#include <variant>
#include <vector>

namespace shell {

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

struct TraySeparator {
  friend bool operator==(const TraySeparator&, const TraySeparator&) = default;
};

struct TraySubmenu {
  std::string text;
  bool enabled = true;
  std::vector<TrayMenuItem> items;
  friend bool operator==(const TraySubmenu&, const TraySubmenu&) = default;
};

using TrayMenuEntry = std::variant<TrayMenuItem, TraySubmenu, TraySeparator>;

struct TrayMenu {
  std::vector<TrayMenuEntry> entries;
  friend bool operator==(const TrayMenu&, const TrayMenu&) = default;
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

}  // namespace shell
