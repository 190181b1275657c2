#pragma once
// Desktop signals the pages cannot see: a full-screen application on a monitor and the battery
// saver, polled by the thread "desktop-state" and emitted to every window on change; and the
// session's lock as the thread "power-monitor" last heard it, which a page that loads during a
// lock reads here (the event itself went to the page before it).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop/sleep_watch.h"
#include "platform/services.h"
#include "shell/app.h"
#include "util/clock.h"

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

// One lock over the fields; full screen and battery saver are written only by the
// "desktop-state" thread, the lock only by the "power-monitor" thread. The sleep watch, which
// both threads step, has a lock of its own (desktop/power_events.h, report_sleep).
struct DesktopState {
  std::mutex mutex;
  FullscreenState fullscreen;
  bool battery_saver = false;
  std::optional<std::uint64_t> locked_since_ms;  // set while the session is locked

  std::mutex sleep_mutex;
  SleepWatch sleep;
};

struct DesktopSnapshot {
  FullscreenState fullscreen;
  bool battery_saver = false;
  std::optional<std::uint64_t> locked_since_ms;
};

// The window in front as the poll sees it.
struct ForegroundProbe {
  bool maximized = false;
  MonitorRect window;
  MonitorRect monitor;  // the whole monitor the window lies on
  friend bool operator==(const ForegroundProbe&, const ForegroundProbe&) = default;
};

inline constexpr std::chrono::milliseconds kDesktopPollPeriod{2000};

// The monitor a window belongs to: the one it overlaps most, else the closest one; none when
// there are no monitors. Ties go to the monitor listed first.
std::optional<MonitorRect> nearest_monitor(const MonitorRect& window,
                                           const std::vector<MonitorRect>& monitors);

// The window in front, or none when nothing is in front, the desktop is, the window belongs to
// process `own_pid` (our own windows never count), or its rectangle or monitor is unknown.
std::optional<ForegroundProbe> probe_foreground_window(const platform::DesktopSample& sample,
                                                       std::int64_t own_pid);

// The "busy" state: the active window is held full screen by the window manager.
bool notification_busy(const platform::DesktopSample& sample);

// Full screen when there is a probe and either busy, or the window is not maximised and covers
// its monitor on all four sides.
FullscreenState decide_fullscreen(bool busy, const std::optional<ForegroundProbe>& probe);

struct DesktopReading {
  FullscreenState fullscreen;
  bool battery_saver = false;
  friend bool operator==(const DesktopReading&, const DesktopReading&) = default;
};

// One pass of the poll without storing: every failing service gives the conservative value (not
// full screen, battery saver off). Thread: "desktop-state" (or a test/benchmark thread).
DesktopReading read_desktop(platform::Services& services, std::int64_t own_pid);

DesktopSnapshot desktop_state_snapshot(shell::App& app);
// Body of get_desktop_state: {"fullscreen": {...}, "batterySaver": bool, "lockedSinceMs": the
// time of the lock's event while the session is locked, else null}.
Json get_desktop_state(shell::App& app);
// Stores the new values and emits each one that changed, full screen first. Emits happen after
// the lock is released; their errors are ignored. Thread: "desktop-state".
void update_desktop_state(shell::App& app, const FullscreenState& fullscreen, bool battery_saver);

// Records a lock (kept from its first event while it lasts: a second lock event of the same lock
// leaves the time) or an unlock. Thread: "power-monitor".
void record_session_lock(shell::App& app, bool locked, std::uint64_t at_ms);

// The poll loop: a pass, a look at the clocks for a sleep nobody announced, then a wait of the
// poll period on the platform clock. Runs for the life of the process; `stop` only serves tests
// and benchmarks.
void desktop_state_monitor(shell::App& app, const StopToken* stop = nullptr);
// Starts the detached thread "desktop-state" when there is anything to watch: a foreground probe,
// a battery saver or a session monitor (whose suspends the clocks check). A failure to start it
// is ignored (the initial state then stays). Thread: event loop (setup).
void start_desktop_monitor(shell::App& app);

}  // namespace quillet
