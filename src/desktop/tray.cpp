#include "desktop/tray.h"

#include "util/encoding.h"

namespace quillet {

bool TrayStore::set_gate(std::atomic<bool>& gate, bool open) {
  std::lock_guard lock(mutex_);
  bool old = gate.exchange(open);
  // Setting the gate to the value it already has must not wipe the page's state; only a real
  // change resets it.
  if (old == open) return false;
  state_ = TrayState{};
  applied_ = false;
  return true;
}

AppliedSession TrayStore::current_session() const {
  std::lock_guard lock(mutex_);
  // The default state also has a session value, so without this marker a reset store would look
  // like one where the page had reported that session.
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

bool tray_gate_open(shell::App& app) {
  const TrayLinks& links = app.state_of<TrayStore>()->links;
  return links.data_open && links.data_open(app);
}

bool tray_session_idle(shell::App& app) {
  AppliedSession applied = app.state_of<TrayStore>()->current_session();
  auto* session = std::get_if<TraySession>(&applied);
  // With NothingApplied in the variant get_if gives null, and the answer is false: an unreported
  // session does not count as idle.
  return session && *session == TraySession::None;
}

namespace {

const TrayLinks& links_of(shell::App& app) {
  return app.state_of<TrayStore>()->links;
}

void run_link(shell::App& app, const std::function<void(shell::App&)>& link) {
  if (link) link(app);
}

}  // namespace

std::string mission_label(std::string_view title) {
  std::string trimmed = trim_unicode_whitespace(title);
  // A title of 40 characters stays whole. One of 41 is cut to 39 plus the ellipsis, so the
  // shortened title is never longer than 40.
  if (utf8_length(trimmed) <= 40) return "Mission: " + trimmed;
  std::string head = utf8_prefix(trimmed, 39);
  // Only trailing white space goes; trimming both ends is safe since the start is already trimmed.
  return "Mission: " + trim_unicode_whitespace(head) + "\u2026";
}

// The first of each pair is the item id that handle_tray_menu_event compares with, so an id added
// here needs a branch there or its click does nothing. Without a session the list can be empty,
// when there is neither a mission nor a reflection due.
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
  bool open = tray_gate_open(app);
  const TrayLinks& links = links_of(app);
  bool zuki_shown = links.companion_shown && links.companion_shown(app);

  // Items are made first and assembled after; the model cannot fail to make an item, but an
  // update item is asked for on every build as the tray's contract requires.
  TrayMenuItem show{"show", "Show TAVRIN", true};
  // Made disabled, since it only shows the title; the click handler has no branch for its id.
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
  // An unset link and a link that answers nothing both leave the item out.
  if (auto item = links.update_item ? links.update_item(app) : std::nullopt)
    update = TrayMenuItem{"restart-update", item->text, item->enabled};

  shell::TrayMenu menu;
  menu.entries.push_back(show);
  // With the gate closed the menu is "show", the update item if there is one, the separator and
  // "quit"; nothing from the page's state gets in.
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
  // The tray starts from a default state, as no page has reported yet; update_tray replaces this
  // menu later.
  auto menu = build_tray_menu(app, TrayState{});
  if (!menu.ok()) return fail(menu.error());
  shell::TrayOptions options;
  options.id = kTrayId;
  options.tooltip = "TAVRIN";
  options.menu = std::move(menu.value());
  options.menu_on_left_click = false;
  options.use_default_icon = true;
  // Both callbacks keep a reference to the application, so it has to outlive the tray.
  options.on_menu = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
  options.on_icon = [&app](const shell::TrayIconEvent& e) { on_tray_icon_event(app, e); };
  auto tray = app.create_tray(std::move(options));
  if (!tray.ok()) return fail(tray.error());
  return {};
}

void update_tray(shell::App& app, TrayState state) {
  auto store = app.state_of<TrayStore>();
  const TrayLinks& links = store->links;
  {
    // The gate is asked under the same mutex that set_gate holds while swapping it. Otherwise the
    // gate could close between the question and the store, and a state from before the change
    // would survive the reset.
    std::lock_guard lock(store->mutex_);
    if (!links.data_open || !links.data_open(app)) return;
    bool was_applied = store->applied_;
    store->applied_ = true;
    // An equal state is skipped only if one was applied before: the first after a gate change
    // refreshes the tray even when it equals the default.
    if (was_applied && store->state_ == state) return;
    store->state_ = std::move(state);
  }
  // Called after the block has released the mutex, because refresh_tray locks it again through
  // state() and std::mutex is not recursive.
  refresh_tray(app);
}

void refresh_tray(shell::App& app) {
  TrayState state = app.state_of<TrayStore>()->state();
  auto tray = app.tray_by_id(kTrayId);
  if (!tray) return;
  if (auto menu = build_tray_menu(app, state); menu.ok()) {
    (void)tray->set_menu(std::move(menu.value()));
  }
  (void)tray->set_tooltip(tray_gate_open(app) ? tray_tooltip(state.session) : "TAVRIN");
}

void handle_tray_menu_event(shell::App& app, const std::string& id) {
  const TrayLinks& links = links_of(app);
  // A menu built while the gate was open may still be on screen after it closed, so the gate is
  // asked again at the click and other ids are dropped.
  if (!tray_gate_open(app)) {
    if (id == "show") run_link(app, links.show_main_window);
    if (id == "quit") run_link(app, links.quit);
    return;
  }
  // Ids are matched as whole strings except the snooze ones, which share a prefix of 7 characters:
  // "snooze:15m" is sent as type "snooze" with option "15m".
  if (id == "show" || id == "review") {
    run_link(app, links.show_main_window);
  } else if (id == "quit") {
    run_link(app, links.quit);
  } else if (id == "zuki") {
    run_link(app, links.toggle_companion);
  } else if (id == "restart-update") {
    run_link(app, links.restart_to_update);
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
  // A click is reported with its button state, and only the release counts, so press and release
  // do not open the window twice.
  if (e.kind == shell::TrayIconEvent::Kind::Click &&
      e.button == shell::TrayIconEvent::Button::Left &&
      e.state == shell::TrayIconEvent::ButtonState::Up) {
    run_link(app, links_of(app).show_main_window);
  }
}

}  // namespace quillet
