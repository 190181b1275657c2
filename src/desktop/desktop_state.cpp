/*
 * Turns samples of the active window, the monitors and the battery saver into a small shared
 * state, and reports changes to the pages as events. A reading goes from the platform sample
 * through the foreground probe and the full-screen decision; update_desktop_state then compares it
 * with the stored values and emits what differs. Session locks come in separately through
 * record_session_lock. The shared DesktopState is read and written here only under its mutex,
 * while the geometry and decision functions work on their arguments alone.
 */
#include "desktop/desktop_state.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace quillet {

namespace {

MonitorRect from_platform(const platform::Rect& r) {
  return {r.x, r.y, r.width, r.height};
}

// Right and bottom edges in 64 bits: x + width of two 32-bit values cannot overflow there.
std::int64_t right(const MonitorRect& r) {
  return std::int64_t{r.x} + r.width;
}
std::int64_t bottom(const MonitorRect& r) {
  return std::int64_t{r.y} + r.height;
}

// Width and height of the intersection are checked separately, because two negative extents would
// multiply to a positive area. Windows spanning x 1800 to 2000 and monitors spanning 0 to 1920
// share 120 columns; rectangles that only touch share none.
std::int64_t overlap_area(const MonitorRect& a, const MonitorRect& b) {
  std::int64_t w = std::min(right(a), right(b)) - std::max<std::int64_t>(a.x, b.x);
  std::int64_t h = std::min(bottom(a), bottom(b)) - std::max<std::int64_t>(a.y, b.y);
  return (w > 0 && h > 0) ? w * h : 0;
}

// Squared distance between the closest points of two rectangles.
std::int64_t gap_squared(const MonitorRect& a, const MonitorRect& b) {
  // Distance between two intervals on one axis, zero when they touch or overlap. Intervals 0 to
  // 1920 and 2000 to 2100 give 80, in either order.
  auto gap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    if (a1 <= b0) return b0 - a1;
    if (b1 <= a0) return a0 - b1;
    return std::int64_t{0};
  };
  std::int64_t dx = gap(a.x, right(a), b.x, right(b));
  std::int64_t dy = gap(a.y, bottom(a), b.y, bottom(b));
  return dx * dx + dy * dy;
}

}  // namespace

Json to_json(const MonitorRect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

Json to_json(const FullscreenState& s) {
  return Json{{"fullscreen", s.fullscreen}, {"monitor", s.monitor ? to_json(*s.monitor) : Json()}};
}

std::optional<MonitorRect> nearest_monitor(const MonitorRect& window,
                                           const std::vector<MonitorRect>& monitors) {
  std::optional<MonitorRect> best;
  std::int64_t best_area = 0;
  for (const auto& m : monitors) {
    std::int64_t area = overlap_area(window, m);
    // The strict comparison keeps the first monitor on a tie, and with best_area starting at 0 a
    // monitor without overlap is never chosen here.
    if (area > best_area) {
      best = m;
      best_area = area;
    }
  }
  if (best) return best;
  // Reached only when the window overlaps no monitor, for example when it lies wholly off screen.
  // With an empty list best stays unset.
  std::int64_t best_gap = std::numeric_limits<std::int64_t>::max();
  for (const auto& m : monitors) {
    std::int64_t g = gap_squared(window, m);
    if (g < best_gap) {
      best = m;
      best_gap = g;
    }
  }
  return best;
}

std::optional<ForegroundProbe> probe_foreground_window(const platform::DesktopSample& sample,
                                                       std::int64_t own_pid) {
  if (!sample.active) return std::nullopt;
  const platform::ActiveWindow& w = *sample.active;
  if (w.desktop) return std::nullopt;
  // A window whose process is unknown passes this check and can still count as full screen.
  if (w.pid && *w.pid == own_pid) return std::nullopt;
  if (!w.frame) return std::nullopt;
  MonitorRect window = from_platform(*w.frame);
  std::vector<MonitorRect> monitors;
  monitors.reserve(sample.monitors.size());
  for (const auto& m : sample.monitors) monitors.push_back(from_platform(m));
  auto monitor = nearest_monitor(window, monitors);
  if (!monitor) return std::nullopt;
  return ForegroundProbe{w.maximized, window, *monitor};
}

bool notification_busy(const platform::DesktopSample& sample) {
  return sample.active && sample.active->fullscreen;
}

FullscreenState decide_fullscreen(bool busy, const std::optional<ForegroundProbe>& probe) {
  if (!probe) return {};
  const MonitorRect& w = probe->window;
  const MonitorRect& m = probe->monitor;
  // Edges may extend past the monitor: a window from -8 to 1928 covers one from 0 to 1920, but one
  // starting at 1 does not.
  bool covers = w.x <= m.x && w.y <= m.y && right(w) >= right(m) && bottom(w) >= bottom(m);
  // Busy overrides both the maximised and the coverage test, yet still needs a probe, since the
  // result must name a monitor.
  if (busy || (!probe->maximized && covers)) return {true, m};
  return {};
}

DesktopReading read_desktop(platform::Services& services, std::int64_t own_pid) {
  DesktopReading reading;
  // A backend that throws is treated like a failing call: the conservative value, and the loop
  // goes on.
  try {
    // The two services have separate try blocks, so a failing foreground probe does not cost the
    // battery reading. Both full-screen tests use one sample and so judge the same window.
    if (services.foreground) {
      platform::DesktopSample sample = services.foreground->sample();
      reading.fullscreen =
          decide_fullscreen(notification_busy(sample), probe_foreground_window(sample, own_pid));
    }
  } catch (const std::exception&) {
    reading.fullscreen = {};
  }
  try {
    if (services.battery_saver) {
      auto on = services.battery_saver->active();
      reading.battery_saver = on.ok() && on.value();
    }
  } catch (const std::exception&) {
    reading.battery_saver = false;
  }
  return reading;
}

DesktopSnapshot desktop_state_snapshot(shell::App& app) {
  auto state = app.state_of<DesktopState>();
  std::lock_guard lock(state->mutex);
  // Copied under the lock, so the three values belong together and the caller can use them without
  // holding it.
  return {state->fullscreen, state->battery_saver, state->locked_since_ms};
}

Json get_desktop_state(shell::App& app) {
  DesktopSnapshot snap = desktop_state_snapshot(app);
  return Json{{"fullscreen", to_json(snap.fullscreen)},
              {"batterySaver", snap.battery_saver},
              {"lockedSinceMs", snap.locked_since_ms ? Json(*snap.locked_since_ms) : Json()}};
}

void record_session_lock(shell::App& app, bool locked, std::uint64_t at_ms) {
  auto state = app.state_of<DesktopState>();
  std::lock_guard lock(state->mutex);
  if (!locked) {
    state->locked_since_ms.reset();
  } else if (!state->locked_since_ms) {
    state->locked_since_ms = at_ms;
  }
}

void update_desktop_state(shell::App& app, const FullscreenState& fullscreen, bool battery_saver) {
  auto state = app.state_of<DesktopState>();
  bool fullscreen_changed, battery_changed;
  {
    std::lock_guard lock(state->mutex);
    // Comparing before storing, under one lock, makes each change count once. A move from one
    // monitor to another also counts, as equality includes the monitor. A first reading equal to
    // the defaults emits nothing.
    fullscreen_changed = !(state->fullscreen == fullscreen);
    battery_changed = state->battery_saver != battery_saver;
    state->fullscreen = fullscreen;
    state->battery_saver = battery_saver;
  }
  // Uses the arguments, not the shared state, so the mutex need not be held; a listener reading
  // the snapshot during the emit would otherwise block on it.
  if (fullscreen_changed) (void)app.emit("desktop://fullscreen", to_json(fullscreen));
  if (battery_changed) (void)app.emit("desktop://battery-saver", Json(battery_saver));
}

}  // namespace quillet
