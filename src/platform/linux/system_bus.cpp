/*
 * Finds a bus address and opens a new connection to it. Both public openers pass their address to
 * open_bus, where an empty string means that none was found. On failure the caller gets null and a
 * text in error_text.
 */
#include "platform/linux/system_bus.h"

#include <cstdlib>

namespace platform::linux_desktop {

namespace {

std::string address_of(GBusType bus) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(bus, nullptr, &error);
  if (!address) {
    if (error) g_error_free(error);
    return {};
  }
  std::string out = address;
  g_free(address);
  return out;
}

GDBusConnection* open_bus(const std::string& address, const char* name, std::string& error_text) {
  if (address.empty()) {
    error_text = std::string("no ") + name + " bus address";
    return nullptr;
  }
  GError* error = nullptr;
  // Blocks until the connection is authenticated and, because of the message-bus flag, the bus has
  // answered the Hello call that must come first.
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!conn) {
    // Copies GLib's message before the error that owns it is freed.
    error_text = error && error->message ? error->message
                                         : std::string("the ") + name + " bus could not be reached";
    if (error) g_error_free(error);
    return nullptr;
  }
  // With this flag on, GIO would end the process when the bus closes the connection.
  g_dbus_connection_set_exit_on_close(conn, FALSE);
  return conn;
}

}  // namespace

std::string system_bus_address() {
#ifdef QUILLET_DEV_BUILD
  if (const char* a = std::getenv("TAVRIN_DEV_SYSTEM_BUS_ADDRESS"); a && *a) return a;
#endif
  return address_of(G_BUS_TYPE_SYSTEM);
}

GDBusConnection* open_system_bus(std::string& error_text) {
  return open_bus(system_bus_address(), "system", error_text);
}

GDBusConnection* open_session_bus(std::string& error_text) {
  return open_bus(address_of(G_BUS_TYPE_SESSION), "session", error_text);
}

}  // namespace platform::linux_desktop
