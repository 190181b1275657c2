/*
 * Builds the desktop's set of services, a new object for each slot, and holds the switch that
 * narrows the process's file permissions.
 */
#include "platform/linux/linux_services.h"

#include <sys/stat.h>

namespace platform::linux_desktop {

Services make_services() {
  Services s;
  s.clock = std::make_shared<quillet::SystemClock>();
  s.shortcut = make_x11_shortcut();
  s.notifier = make_libnotify_notifier("Tavrin");
  s.foreground = make_x11_foreground_probe();
  s.battery_saver = make_dbus_battery_saver();
  s.session = make_logind_session_monitor();
  s.credentials = make_secret_service_store();
  s.system = make_linux_system_info();
  s.browser = make_linux_browser_opener();
  return s;
}

// A file asked for with mode 0666 comes out as 0600; existing files keep theirs.
void keep_new_files_private() {
  ::umask(077);
}

}  // namespace platform::linux_desktop
