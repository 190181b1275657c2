#pragma once
// The host's spine: start-up in a fixed order, the hooks, the quit request with its watchdog and
// the immediate exit of quit_app.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "shell/app.h"

namespace quillet {

class UserDataOwner;

// What a start that ends before its windows tells the user: a title and one short paragraph.
struct StartFailure {
  std::string title;
  std::string text;
  friend bool operator==(const StartFailure&, const StartFailure&) = default;
};
StartFailure start_failure_text(const std::string& error);

struct HostEnvironment {
  shell::Backend* backend = nullptr;
  platform::Services platform;
  std::vector<std::string> args;
  std::string config_text;  // the embedded configuration document
  std::string runtime_dir;  // where the single-instance socket lives; empty: default_dir's rule
  const char* xdg_runtime_dir = nullptr;  // $XDG_RUNTIME_DIR, for that rule
  // Shows why the process ends before any window is up (a small dialog), and returns once the
  // user has read it. Without it (tests) only standard error hears.
  std::function<void(const StartFailure&)> tell_start_failure;
  // Called with the exit code once the event loop has ended, while the application still exists.
  // The executable ends the process here: the monitor threads, the quit watchdog and the runtime
  // workers are never joined and still use the application, so it must not be torn down under
  // them. Without it (tests) `run` destroys the application and returns.
  std::function<void(int)> end_process;
};

// The process's main. Answers the exit code (0 on every path of this system; non-zero only when
// the application could not be built or set up).
int run(HostEnvironment env);

// The configuration, produced once before the application is built.
Result<shell::AppConfig> generate_context(std::string_view config_text);

// Development builds (TAVRIN_DEV_AWAY_THRESHOLD_MS): a shorter away threshold for tests, whole
// milliseconds from 1000 to 300000, handed to the main window's page in its address, from which
// the page reads it. Any other value changes nothing. Release builds never call it.
void apply_dev_away_threshold(shell::AppConfig& config, const char* value);

// Start-up in two steps. The first, as the loop starts, checks that every piece of shared state
// is registered (failing with the missing type's name) and connects the subsystems' seams; the
// second, once the main page has painted, starts the tray, the account (its keyring look-up and
// session refresh), the desktop monitors and the updater, none of which the first paint needs.
Status setup_app(shell::App& app, const std::shared_ptr<UserDataOwner>& owner);
Status start_after_first_paint(shell::App& app, const std::shared_ptr<UserDataOwner>& owner);
void handle_window_event(shell::App& app, const std::string& label, shell::WindowEvent& event);
// Asks the main window to save and quit and guarantees exit within 2 seconds. Returns at once.
// Thread: any.
void request_quit(shell::App& app);
void quit_fallback_thread(shell::App* app);
void handle_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);
void handle_run_event(shell::App& app, shell::RunEvent event);
// Body of quit_app.
void quit_app(shell::App& app);

}  // namespace quillet
