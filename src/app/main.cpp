// Tavrin's executable: the Linux desktop backends handed to the host's start-up.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/linux/linux_services.h"
#include "shell/assets.h"
#include "shell/gtk/drawing_mode.h"
#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  // Everything the app and its web views create is the user's alone.
  platform::linux_desktop::keep_new_files_private();
  std::vector<std::string> args(argv + 1, argv + argc);
  bool automation = false;
  for (const auto& a : args) automation = automation || a == "--automation";

  const shell::DrawingDecision drawing = shell::decide_drawing_mode(
      std::getenv(shell::kCompositingVariable), [] { return shell::render_node_opens(); });
  std::fprintf(stderr, "drawing: %s\n", drawing.why.c_str());
  auto backend = shell::gtk::make_backend({.automation = automation, .drawing = drawing.mode});

  quillet::HostEnvironment env;
  env.backend = backend.get();
  env.platform = platform::linux_desktop::make_services();
  env.args = std::move(args);
  env.config_text = std::string(shell::embedded_config_text());
  env.xdg_runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  env.tell_start_failure = [](const quillet::StartFailure& failure) {
    shell::gtk::show_start_failure(failure.title, failure.text);
  };
  // Background threads (monitors, the quit watchdog, runtime workers) are not joined: the exit
  // request ends the process, as the quit sequence promises, before anything they use is freed.
  env.end_process = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return quillet::run(std::move(env));
}
