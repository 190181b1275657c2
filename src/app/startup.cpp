#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/commands.h"
#include "app/links.h"
#include "app/shared_state.h"
#include "app/user_data_owner.h"
#include "auth/mod.h"
#include "companion/window_control.h"
#include "data/batches.h"
#include "data/kept_drafts.h"
#include "data/user_database.h"
#include "desktop/desktop_state.h"
#include "desktop/power_events.h"
#include "desktop/tray.h"
#include "platform/app_data.h"
#include "shell/single_instance.h"
#include "update/update_loop.h"

namespace quillet {

Result<shell::AppConfig> generate_context(std::string_view config_text) {
  return shell::parse_app_config(config_text);
}

void apply_dev_away_threshold(shell::AppConfig& config, const char* value) {
  if (!value || !*value || std::strlen(value) > 6) return;
  for (const char* c = value; *c; ++c) {
    if (*c < '0' || *c > '9') return;
  }
  long ms = std::strtol(value, nullptr, 10);
  if (ms < 1000 || ms > 300000) return;
  for (auto& window : config.windows) {
    if (window.label == "main") window.page += "?awayThresholdMs=" + std::to_string(ms);
  }
}

StartFailure start_failure_text(const std::string& error) {
  if (error == shell::kDataInUseText || error == shell::kNoAnswerText) {
    return {"Tavrin is already open",
            "Your Tavrin data is in use by another Tavrin window that is not answering. Close "
            "that window, or wait until it has closed, then start Tavrin again."};
  }
  return {"Tavrin couldn't start", "Tavrin couldn't start: " + error};
}

int run(HostEnvironment env) {
  auto config = generate_context(env.config_text);
  if (!config.ok()) {
    std::fprintf(stderr, "error while running Quillet: %s\n", config.error().text.c_str());
    return 1;
  }
#ifdef QUILLET_DEV_BUILD
  apply_dev_away_threshold(config.value(), std::getenv("TAVRIN_DEV_AWAY_THRESHOLD_MS"));
#endif

  shell::Builder builder;

  // 1. Single instance: a second launch hands over its arguments and ends here, also one with
  // another runtime folder, which finds the first through the lock in the user's data folder.
  auto data_dir = platform::app_data_dir(env.platform, config.value().identifier);
  std::string data_folder = data_dir.ok() ? data_dir.value().string() : "";
  auto instance = [&]() -> Result<std::unique_ptr<shell::SingleInstance>> {
    std::string runtime = env.runtime_dir;
    if (runtime.empty()) {
      auto dir = shell::SingleInstance::default_dir(env.xdg_runtime_dir, data_folder);
      if (!dir.ok()) return fail(dir.error());
      runtime = dir.value();
    }
    return shell::SingleInstance::acquire(runtime, config.value().identifier, env.args,
                                          data_folder);
  }();
  if (!instance.ok()) {
    std::fprintf(stderr, "error while running Quillet: %s\n", instance.error().text.c_str());
    // No page is up yet, and a start that ends without a word looks like nothing happened.
    if (env.tell_start_failure) env.tell_start_failure(start_failure_text(instance.error().text));
    return 1;
  }
  if (instance.value()->role() == shell::SingleInstance::Role::Secondary) return 0;
  std::shared_ptr<shell::SingleInstance> guard = std::move(instance.value());
  builder.service(guard);
  // 2. The SQL service; connections are added at run time by open_user_database.
  builder.service(make_sql_service());
  // 3. Global shortcut with the companion's handler; nothing registered at start.
  builder.service(env.platform.shortcut);
  // 4. Notifications. 5. Updates (checks start in the setup hook).
  builder.service(env.platform.notifier);
  builder.service(make_update_service());

  // The data store asks the account side who is signed in.
  SharedState shared;
  shared.database->current_user = [](shell::App& app) -> std::optional<SignedInUser> {
    auto user = current_authenticated_user(app);
    if (!user) return std::nullopt;
    return SignedInUser{user->id};
  };
  builder.register_state(
      [shared](shell::StateRegistry& registry) { register_shared_state(registry, shared); });

  // The one owner of the user's data being open, shared by the seams that report that moment
  // (connected first) and the account that starts after the first paint.
  auto owner = std::make_shared<UserDataOwner>();
  builder.invoke_handler(dispatch_command)
      .setup([owner](shell::App& a) { return setup_app(a, owner); })
      .after_first_paint([owner](shell::App& a) { return start_after_first_paint(a, owner); })
      .on_window_event(handle_window_event);

  auto app = builder.build(*env.backend, std::move(config.value()),
                           std::make_shared<platform::Services>(env.platform), env.args);
  if (!app.ok()) {
    std::fprintf(stderr, "error while running Quillet: %s\n", app.error().text.c_str());
    return 1;
  }
  shell::App& a = *app.value();
  a.platform().shortcut->set_handler([&a](const platform::Shortcut& s, platform::ShortcutState st) {
    handle_companion_shortcut(a, s, st);
  });
  guard->listen([&a](std::vector<std::string> args, std::string cwd) {
    a.post([&a, args = std::move(args), cwd = std::move(cwd)]() mutable {
      handle_second_instance(a, std::move(args), std::move(cwd));
    });
  });
  int code = env.backend->run(a, handle_run_event);
  if (env.end_process) env.end_process(code);
  return code;
}

Status setup_app(shell::App& app, const std::shared_ptr<UserDataOwner>& owner) {
  // A piece of shared state left out is a wiring mistake: start-up ends here, naming it.
  if (Status st = check_shared_state(app.state()); !st.ok()) return st;
  // Every seam is connected before the tray, the account or any monitor starts.
  connect_subsystems(app, owner);
  return {};
}

Status start_after_first_paint(shell::App& app, const std::shared_ptr<UserDataOwner>& owner) {
  // Until the account has started, the page hears "checking" and shows "Starting…"; the user's
  // data, and with it the tray's full menu, can only open after it.
  if (Status st = create_tray(app); !st.ok()) return st;
  init_auth(app, auth_observer(app, owner));
  spawn_power_monitor(app);
  start_desktop_monitor(app);
  init_updater(app);
  return {};
}

void handle_window_event(shell::App& app, const std::string& label, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  if (label == "main") {
    event.prevent_close = true;
    request_quit(app);
  } else if (label == "zuki") {
    event.prevent_close = true;
    (void)set_zuki_visible(app, false);
  }
}

void request_quit(shell::App& app) {
  if (!app.emit_to("main", "app://quit-requested", Json()).ok()) {
    app.exit(0);
    return;
  }
  try {
    std::thread(quit_fallback_thread, &app).detach();
  } catch (const std::system_error&) {
    // Without the watchdog nothing guarantees the exit, so exit now rather than hang.
    app.exit(0);
  }
}

void quit_fallback_thread(shell::App* app) {
  // The platform clock, so that tests can move time instead of waiting.
  app->platform().clock->wait_for(std::chrono::seconds(2));
  app->exit(0);
}

void handle_second_instance(shell::App& app, std::vector<std::string> /*args*/,
                            std::string /*cwd*/) {
  show_main_window(app);
}

void handle_run_event(shell::App& app, shell::RunEvent event) {
  if (event == shell::RunEvent::QuitRequested) request_quit(app);
  if (event == shell::RunEvent::Exit) {
    // What the page could not store goes to the recovery file before an installer may take over.
    save_kept_drafts_at_exit(app);
    install_update_on_exit(app);
  }
}

void quit_app(shell::App& app) {
  app.exit(0);
}

}  // namespace quillet
