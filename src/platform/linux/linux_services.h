#pragma once
// The real operating-system services of a Linux desktop session.

#include "platform/services.h"

namespace platform::linux_desktop {

Services make_services();

std::shared_ptr<GlobalShortcut> make_x11_shortcut();
std::shared_ptr<Notifier> make_libnotify_notifier(const std::string& app_name);
std::shared_ptr<ForegroundProbe> make_x11_foreground_probe();
std::shared_ptr<BatterySaver> make_dbus_battery_saver();
std::shared_ptr<SessionMonitor> make_logind_session_monitor();

}  // namespace platform::linux_desktop
