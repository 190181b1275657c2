#include "desktop/tray.h"

#include "app/startup.h"
#include "companion/window_control.h"
#include "update/update_loop.h"
#include "util/encoding.h"

namespace quillet {

bool TrayStore::set_gate(TrayGate& gate, bool open) {
  std::lock_guard lock(mutex_);
  bool old = gate.open.exchange(open);
  if (old == open) return false;
  state_ = TrayState{};
  applied_ = false;
  return true;
}

AppliedSession TrayStore::current_session() const {
  std::lock_guard lock(mutex_);
  if (!applied_) return NothingApplied{};
  return state_.session;
}

TrayState TrayStore::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool TrayStore::applied() const {
  std::lock_guard lock(mutex_);
  return applied_;
}

std::string mission_label(std::string_view title) {
  std::string trimmed = trim_unicode_whitespace(title);
  if (utf8_length(trimmed) <= 40) return "Mission: " + trimmed;
  std::string head = utf8_prefix(trimmed, 39);
  // Only trailing white space goes; trimming both ends is safe since the start is already trimmed.
  return "Mission: " + trim_unicode_whitespace(head) + "\u2026";
}

std::vector<std::pair<std::string, std::string>> session_menu_actions(const TrayState& s) {
  switch (s.session) {
    case TraySession::None: {
      std::vector<std::pair<std::string, std::string>> out;
      if (s.has_mission) out.emplace_back("start", "Start focus");
      if (s.reflection_due) out.emplace_back("reflect", "Wrap up today\u2026");
      return out;
    }
    case TraySession::Running:
      return {{"pause", "Pause focus"}, {"distracted", "I got distracted"}};
    case TraySession::Paused: return {{"resume", "Resume focus"}};
    case TraySession::Distracted: return {{"resume", "Back to focus"}, {"break", "Take a break"}};
    case TraySession::Break: return {{"resume", "End break"}};
    case TraySession::Away: return {{"review", "Review time away\u2026"}};
  }
  return {};
}

std::string tray_tooltip(TraySession session) {
  switch (session) {
    case TraySession::None: return "TAVRIN";
    case TraySession::Running: return "TAVRIN \u2014 focusing";
    case TraySession::Paused: return "TAVRIN \u2014 paused";
    case TraySession::Distracted: return "TAVRIN \u2014 ready when you are";
    case TraySession::Break: return "TAVRIN \u2014 on a break";
    case TraySession::Away: return "TAVRIN \u2014 welcome back";
  }
  return "TAVRIN";
}

Result<shell::TrayMenu> build_tray_menu(shell::App& app, const TrayState& state) {
  using shell::TrayMenuItem;
  auto gate = app.state_of<TrayGate>();
  bool open = gate && gate->open.load();
  auto zuki = app.state_of<ZukiWindowState>();
  bool zuki_shown = zuki && zuki->visible.load();

  // Items are made first and assembled after; the model cannot fail to make an item, but an
  // update item is asked for on every build as the tray's contract requires.
  TrayMenuItem show{"show", "Show TAVRIN", true};
  std::optional<TrayMenuItem> mission;
  if (state.mission_title)
    mission = TrayMenuItem{"mission", mission_label(*state.mission_title), false};
  std::vector<TrayMenuItem> session_items;
  for (auto& [id, text] : session_menu_actions(state)) session_items.push_back({id, text, true});
  TrayMenuItem wake{"wake", "Wake Zuki", true};
  shell::TraySubmenu snooze{"Snooze Zuki",
                            true,
                            {{"snooze:15m", "15 minutes", true},
                             {"snooze:1h", "1 hour", true},
                             {"snooze:tomorrow", "Until tomorrow morning", true}}};
  TrayMenuItem click_through{"clickthrough-off", "Turn off click-through", true};
  TrayMenuItem zuki_item{"zuki", zuki_shown ? "Hide Zuki" : "Show Zuki", true};
  TrayMenuItem quit{"quit", "Quit TAVRIN", true};
  std::optional<TrayMenuItem> update;
  if (auto item = update_tray_item(app))
    update = TrayMenuItem{"restart-update", item->text, item->enabled};

  shell::TrayMenu menu;
  menu.entries.push_back(show);
  if (open) {
    if (mission) menu.entries.push_back(*mission);
    for (auto& item : session_items) menu.entries.push_back(item);
    if (state.snoozed) {
      menu.entries.push_back(wake);
    } else {
      menu.entries.push_back(snooze);
    }
    if (state.click_through) menu.entries.push_back(click_through);
    menu.entries.push_back(zuki_item);
  }
  if (update) menu.entries.push_back(*update);
  menu.entries.push_back(shell::TraySeparator{});
  menu.entries.push_back(quit);
  return menu;
}

Status create_tray(shell::App& app) {
  auto menu = build_tray_menu(app, TrayState{});
  if (!menu.ok()) return fail(menu.error());
  shell::TrayOptions options;
  options.id = kTrayId;
  options.tooltip = "TAVRIN";
  options.menu = std::move(menu.value());
  options.menu_on_left_click = false;
  options.use_default_icon = true;
  options.on_menu = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
  options.on_icon = [&app](const shell::TrayIconEvent& e) { on_tray_icon_event(app, e); };
  auto tray = app.create_tray(std::move(options));
  if (!tray.ok()) return fail(tray.error());
  return {};
}

void update_tray(shell::App& app, TrayState state) {
  auto gate = app.state_of<TrayGate>();
  auto store = app.state_of<TrayStore>();
  if (!gate || !store) return;
  {
    std::lock_guard lock(store->mutex_);
    if (!gate->open.load()) return;
    bool was_applied = store->applied_;
    store->applied_ = true;
    if (was_applied && store->state_ == state) return;
    store->state_ = std::move(state);
  }
  refresh_tray(app);
}

void refresh_tray(shell::App& app) {
  auto store = app.state_of<TrayStore>();
  if (!store) {
    std::fprintf(stderr, "refresh_tray: the tray store is not registered\n");
    std::abort();
  }
  TrayState state = store->state();
  auto tray = app.tray_by_id(kTrayId);
  if (!tray) return;
  if (auto menu = build_tray_menu(app, state); menu.ok()) {
    (void)tray->set_menu(std::move(menu.value()));
  }
  auto gate = app.state_of<TrayGate>();
  bool open = gate && gate->open.load();
  (void)tray->set_tooltip(open ? tray_tooltip(state.session) : "TAVRIN");
}

void handle_tray_menu_event(shell::App& app, const std::string& id) {
  auto gate = app.state_of<TrayGate>();
  bool open = gate && gate->open.load();
  if (!open) {
    if (id == "show") show_main_window(app);
    if (id == "quit") request_quit(app);
    return;
  }
  if (id == "show" || id == "review") {
    show_main_window(app);
  } else if (id == "quit") {
    request_quit(app);
  } else if (id == "zuki") {
    auto zuki = app.state_of<ZukiWindowState>();
    bool shown = zuki && zuki->visible.load();
    (void)set_zuki_visible(app, !shown);
  } else if (id == "restart-update") {
    restart_to_update(app);
  } else if (id == "start" || id == "pause" || id == "resume" || id == "break" ||
             id == "distracted" || id == "reflect" || id == "wake") {
    (void)app.emit_to("main", "companion://command", Json{{"type", id}});
  } else if (id == "clickthrough-off") {
    (void)app.emit_to("main", "companion://command", Json{{"type", "clickThroughOff"}});
  } else if (id.rfind("snooze:", 0) == 0) {
    (void)app.emit_to("main", "companion://command",
                      Json{{"type", "snooze"}, {"option", id.substr(7)}});
  }
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& e) {
  if (e.kind == shell::TrayIconEvent::Kind::Click &&
      e.button == shell::TrayIconEvent::Button::Left &&
      e.state == shell::TrayIconEvent::ButtonState::Up) {
    show_main_window(app);
  }
}

}  // namespace quillet
