#pragma once
// What the desktop shows in front: the active window and the monitors. The backend only gathers
// facts; which window counts and whether it fills its monitor is decided by the host
// (desktop/desktop_state.h), so that the rules are the same for every backend and can be tested
// without a display.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Desktop coordinates in physical pixels.
struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ActiveWindow {
  // The desktop itself is in front: the root window or a window of the desktop type.
  bool desktop = false;
  // The owning process as the window declares it; none when it does not say.
  std::optional<std::int64_t> pid;
  // The outer rectangle, frame included; none when its geometry could not be read (the window
  // went away while it was being asked).
  std::optional<Rect> frame;
  bool maximized = false;   // maximised both ways
  bool fullscreen = false;  // the window manager holds it in its full-screen state
};

struct DesktopSample {
  // None when no window is active or the display could not be asked.
  std::optional<ActiveWindow> active;
  // Whole monitor rectangles (not work areas), in the order the display lists them.
  std::vector<Rect> monitors;
};

class ForegroundProbe {
 public:
  virtual ~ForegroundProbe() = default;
  // Never fails: what cannot be read is left out of the sample. Thread: any, one call at a time
  // per probe (the backend serialises).
  virtual DesktopSample sample() = 0;
};

}  // namespace platform
