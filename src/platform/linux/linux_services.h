#pragma once
// The real operating-system services of a Linux desktop session.

#include <string>
#include <vector>

#include "platform/services.h"

namespace platform::linux_desktop {

Services make_services();

// The process's file-creation mask becomes 077: every file and folder made from then on, also by
// the toolkit and the web views' processes (the storage of the pages), is the user's alone.
void keep_new_files_private();

std::shared_ptr<GlobalShortcut> make_x11_shortcut();
std::shared_ptr<Notifier> make_libnotify_notifier(const std::string& app_name);
std::shared_ptr<ForegroundProbe> make_x11_foreground_probe();
std::shared_ptr<BatterySaver> make_dbus_battery_saver();
std::shared_ptr<SessionMonitor> make_logind_session_monitor();
std::shared_ptr<CredentialStore> make_secret_service_store();
std::shared_ptr<SystemInfo> make_linux_system_info();
std::shared_ptr<BrowserOpener> make_linux_browser_opener();

// The argument vector for one $BROWSER entry (exposed for tests).
std::vector<std::string> browser_command_argv(const std::string& command, const std::string& url);

}  // namespace platform::linux_desktop
