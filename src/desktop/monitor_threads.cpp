// The two threads that watch the desktop for the life of the process. Neither is ever stopped or
// joined; they end with the process.

#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "desktop/desktop_state.h"
#include "desktop/power_events.h"

namespace quillet {

void desktop_state_monitor(shell::App& app, const StopToken* stop) {
  platform::Services& services = app.platform();
  const std::int64_t own_pid = ::getpid();
  for (;;) {
    DesktopReading reading = read_desktop(services, own_pid);
    update_desktop_state(app, reading.fullscreen, reading.battery_saver);
    report_sleep(app, SleepReport::ClocksRead);
    if (!services.clock->wait_for(kDesktopPollPeriod, stop)) return;
  }
}

void start_desktop_monitor(shell::App& app) {
  // Without a probe and a battery-saver service the state could never leave its initial value;
  // a platform without a session monitor sends no power events at all, so it has no sleeps to
  // tell either.
  const platform::Services& services = app.platform();
  if (!services.foreground && !services.battery_saver && !services.session) return;
  try {
    std::thread([&app] {
      pthread_setname_np(pthread_self(), "desktop-state");
      desktop_state_monitor(app);
    }).detach();
  } catch (const std::system_error&) {
    // The application runs with the initial desktop state.
  }
}

bool PowerMonitorLauncher::spawn(shell::App& app) {
  shell::App* expected = nullptr;
  if (!app_.compare_exchange_strong(expected, &app)) return false;
  if (!app.platform().session) return true;
  try {
    std::thread([&app] {
      pthread_setname_np(pthread_self(), "power-monitor");
      power_monitor_thread(app);
    }).detach();
  } catch (const std::system_error&) {
    // The application runs without power events.
  }
  return true;
}

void spawn_power_monitor(shell::App& app) {
  static PowerMonitorLauncher launcher;
  launcher.spawn(app);
}

}  // namespace quillet
