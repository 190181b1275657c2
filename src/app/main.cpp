// Tavrin's executable: the Linux desktop backends handed to the host's start-up.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/linux/linux_services.h"
#include "shell/assets.h"
#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool automation = false;
  for (const auto& a : args) automation = automation || a == "--automation";

  auto backend = shell::gtk::make_backend({.automation = automation});

  quillet::HostEnvironment env;
  env.backend = backend.get();
  env.platform = platform::linux_desktop::make_services();
  env.args = std::move(args);
  env.config_text = std::string(shell::embedded_config_text());
  // Background threads (monitors, the quit watchdog, runtime workers) are not joined: the exit
  // request ends the process, as the quit sequence promises, before anything they use is freed.
  env.end_process = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return quillet::run(std::move(env));
}
