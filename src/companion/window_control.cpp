/*
 * Turns the companion's stored flags into window calls, and handles its shortcut and toasts.
 * Setters that affect visibility store their flag in the shared ZukiWindowState first and then
 * call apply_zuki_visibility, which reads the flags afresh, so that order matters. The
 * always-on-top setter calls the window directly instead.
 */
#include "companion/window_control.h"

#include "platform/notifier.h"
#include "platform/services.h"
#include "util/encoding.h"

namespace quillet {

platform::Shortcut companion_shortcut() {
  return {.ctrl = true, .alt = true, .key = "KeyK"};
}

Status apply_zuki_visibility(shell::App& app) {
  auto window = app.window("zuki");
  // No window counts as success: the flags keep their values for the next call that finds one.
  if (!window) return {};
  auto flags = app.state_of<ZukiWindowState>();
  bool visible = flags->visible.load();
  bool suppressed = flags->suppressed.load();
  bool domain_open = flags->domain_open.load();
  // With visible true and suppressed false but domain_open still false, the window is hidden.
  if (visible && !suppressed && domain_open) {
    if (Status st = window->show(); !st.ok()) return st;
    return window->set_always_on_top(!flags->always_on_top_disabled.load());
  }
  return window->hide();
}

Status set_zuki_visible(shell::App& app, bool visible) {
  auto flags = app.state_of<ZukiWindowState>();
  flags->visible.exchange(visible);
  if (Status st = apply_zuki_visibility(app); !st.ok()) return st;
  // Sends the user's choice, not what is on screen: while suppressed, true is announced though the
  // window stays hidden.
  if (Status st = app.emit("zuki://visibility", Json(visible)); !st.ok()) return st;
  if (flags->on_visible_changed) flags->on_visible_changed(app);
  return {};
}

Status set_zuki_suppressed(shell::App& app, bool suppressed) {
  auto flags = app.state_of<ZukiWindowState>();
  // exchange returns the old value, so setting true over true leaves the window untouched.
  if (flags->suppressed.exchange(suppressed) == suppressed) return {};
  return apply_zuki_visibility(app);
}

Status set_zuki_always_on_top(shell::App& app, bool on_top) {
  // Stored inverted: on_top false stores true, which apply_zuki_visibility negates again at the
  // next show.
  app.state_of<ZukiWindowState>()->always_on_top_disabled.exchange(!on_top);
  auto window = app.window("zuki");
  if (!window) return {};
  return window->set_always_on_top(on_top);
}

bool get_zuki_visible(shell::App& app) {
  return app.state_of<ZukiWindowState>()->visible.load();
}

void show_main_window(shell::App& app) {
  auto window = app.window("main");
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

Status set_companion_shortcut(shell::App& app, bool enabled) {
  auto& shortcuts = *app.platform().shortcut;
  platform::Shortcut keys = companion_shortcut();
  bool registered = shortcuts.is_registered(keys);
  // Asking for the state already in force succeeds without a second register or unregister call.
  if (enabled == registered) return {};
  return enabled ? shortcuts.register_shortcut(keys) : shortcuts.unregister_shortcut(keys);
}

void handle_companion_shortcut(shell::App& app, const platform::Shortcut& shortcut,
                               platform::ShortcutState state) {
  // Only the press counts, so one keystroke does not send the command again on release.
  if (state != platform::ShortcutState::Pressed) return;
  if (!(shortcut == companion_shortcut())) return;
  (void)app.emit_to("main", "companion://command", Json{{"type", "shortcut"}});
}

Status show_nudge_toast(shell::App& app, const std::string& kind) {
  const char* body = nullptr;
  if (kind == "break_over") {
    body = "Break's done. Ready to get back to it?";
  } else if (kind == "reflection_time") {
    body = "Ready to wrap up the day?";
  } else {
    // The kind comes from the page; a long one is echoed cut.
    return fail_text("no toast for " + shorten_for_message(kind), ErrorCode::InvalidArguments);
  }
  return app.platform().notifier->show("TAVRIN", body);
}

void write_domain_open(shell::App& app, bool open) {
  app.state_of<ZukiWindowState>()->domain_open.exchange(open);
  (void)apply_zuki_visibility(app);
  (void)app.emit_to("zuki", "zuki://domain", Json(open));
}

}  // namespace quillet
