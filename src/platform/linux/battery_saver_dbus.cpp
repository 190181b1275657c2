// The battery saver is the "power-saver" profile of power-profiles-daemon, asked over the system
// bus under its current name and under its older one.

#include <iterator>
#include <mutex>
#include <string>

#include "platform/linux/linux_services.h"
#include "platform/linux/system_bus.h"

namespace platform::linux_desktop {

namespace {

struct ProfileService {
  const char* name;
  const char* path;
  const char* interface;
};

constexpr ProfileService kServices[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
};

// A hung daemon must not hold the poll for long: the next pass asks again.
constexpr int kCallTimeoutMs = 1000;

class DbusBatterySaver final : public BatterySaver {
 public:
  ~DbusBatterySaver() override {
    if (conn_) g_object_unref(conn_);
  }

  quillet::Result<bool> active() override {
    std::lock_guard lock(mutex_);
    if (conn_ && g_dbus_connection_is_closed(conn_)) {
      g_object_unref(conn_);
      conn_ = nullptr;
    }
    if (!conn_) {
      std::string error_text;
      conn_ = open_system_bus(error_text);
      if (!conn_) return quillet::fail_text(error_text);
    }
    std::string failure;
    // The name that answered last time first: a desktop has one or the other, or both.
    for (std::size_t i = 0; i < std::size(kServices); ++i) {
      std::size_t index = (preferred_ + i) % std::size(kServices);
      const ProfileService& s = kServices[index];
      GError* error = nullptr;
      // Not started on demand: a daemon that is not running has no profile switched on.
      GVariant* reply = g_dbus_connection_call_sync(
          conn_, s.name, s.path, "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", s.interface, "ActiveProfile"), G_VARIANT_TYPE("(v)"),
          G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
      if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        bool saver = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
                     std::string(g_variant_get_string(value, nullptr)) == "power-saver";
        g_variant_unref(value);
        g_variant_unref(reply);
        preferred_ = index;
        return saver;
      }
      bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
      if (!absent && failure.empty()) failure = error->message ? error->message : "call failed";
      g_error_free(error);
    }
    if (!failure.empty()) return quillet::fail_text(failure);
    return false;  // no power-profile service on this desktop
  }

 private:
  std::mutex mutex_;
  GDBusConnection* conn_ = nullptr;
  std::size_t preferred_ = 0;
};

}  // namespace

std::shared_ptr<BatterySaver> make_dbus_battery_saver() { return std::make_shared<DbusBatterySaver>(); }

}  // namespace platform::linux_desktop
