#pragma once
// Desktop signals the pages cannot see: a full-screen application on a monitor and the battery
// saver, polled by the thread "desktop-state" and emitted to every window on change.

#include <cstdint>
#include <mutex>
#include <optional>

#include "shell/app.h"

namespace quillet {

struct MonitorRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

struct FullscreenState {
  bool fullscreen = false;
  std::optional<MonitorRect> monitor;  // set exactly when fullscreen
  friend bool operator==(const FullscreenState&, const FullscreenState&) = default;
};

Json to_json(const MonitorRect& r);
Json to_json(const FullscreenState& s);

// One lock over both fields; written only by the "desktop-state" thread.
struct DesktopState {
  std::mutex mutex;
  FullscreenState fullscreen;
  bool battery_saver = false;
};

struct DesktopSnapshot {
  FullscreenState fullscreen;
  bool battery_saver = false;
};

DesktopSnapshot desktop_state_snapshot(shell::App& app);
// Body of get_desktop_state: {"fullscreen": {...}, "batterySaver": bool}.
Json get_desktop_state(shell::App& app);
// Stores the new values and emits each one that changed, full screen first.
void update_desktop_state(shell::App& app, const FullscreenState& fullscreen, bool battery_saver);
// Starts the detached thread "desktop-state". Thread: event loop (setup).
void start_desktop_monitor(shell::App& app);

}  // namespace quillet
