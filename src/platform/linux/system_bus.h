#pragma once
// Private connections to the system bus and the session bus for the desktop services, so that
// their calls and signals never share a connection (or its dispatch thread) with the toolkit's.

#include <gio/gio.h>

#include <string>

namespace platform::linux_desktop {

// The system bus address: in development builds TAVRIN_DEV_SYSTEM_BUS_ADDRESS when set (tests
// point it at a private bus), else the system's own (DBUS_SYSTEM_BUS_ADDRESS or the default).
std::string system_bus_address();

// A new connection, or null with `error_text` set. It never ends the process when the bus goes
// away. Signal subscriptions made on it are delivered in the thread-default main context of
// the caller at the time of subscribing.
GDBusConnection* open_system_bus(std::string& error_text);

// The same for the session bus (DBUS_SESSION_BUS_ADDRESS or the default).
GDBusConnection* open_session_bus(std::string& error_text);

}  // namespace platform::linux_desktop
