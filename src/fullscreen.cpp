/*
 * Holds the desktop state behind one mutex: an update compares, stores and then emits what
 * changed, while a reader copies both fields under the same lock, so it cannot mix values from two
 * updates.
 */
#include "fullscreen.h"

namespace quillet {

Json to_json(const MonitorRect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

Json to_json(const FullscreenState& s) {
  return Json{{"fullscreen", s.fullscreen}, {"monitor", s.monitor ? to_json(*s.monitor) : Json()}};
}

DesktopSnapshot desktop_state_snapshot(shell::App& app) {
  auto state = app.state_of<DesktopState>();
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  return {state->fullscreen, state->battery_saver};
}

Json get_desktop_state(shell::App& app) {
  DesktopSnapshot snap = desktop_state_snapshot(app);
  return Json{{"fullscreen", to_json(snap.fullscreen)}, {"batterySaver", snap.battery_saver}};
}

void update_desktop_state(shell::App& app, const FullscreenState& fullscreen, bool battery_saver) {
  auto state = app.state_of<DesktopState>();
  if (!state) return;
  bool fullscreen_changed, battery_changed;
  {
    std::lock_guard lock(state->mutex);
    fullscreen_changed = !(state->fullscreen == fullscreen);
    battery_changed = state->battery_saver != battery_saver;
    state->fullscreen = fullscreen;
    state->battery_saver = battery_saver;
  }
  // Emitted after the lock is released, because a listener that asks for the snapshot on this
  // thread would otherwise wait on a mutex it already holds.
  if (fullscreen_changed) (void)app.emit("desktop://fullscreen", to_json(fullscreen));
  if (battery_changed) (void)app.emit("desktop://battery-saver", Json(battery_saver));
}

}  // namespace quillet
