// The battery saver is the "power-saver" profile of power-profiles-daemon on the system bus,
// under its current name and under its older one.
//
// The profile is asked once and then followed through the daemon's change signals and the bus's
// owner changes, so a poll pass costs no round trip while nothing changes. The signals are
// queued to a main context of this object's own and handled at the start of each call, on the
// caller's thread; nothing runs on the toolkit's loop.

#include <array>
#include <mutex>
#include <optional>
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

constexpr std::array<ProfileService, 2> kServices{{
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
}};

// A hung daemon must not hold the poll for long: the next pass asks again.
constexpr int kCallTimeoutMs = 1000;

class DbusBatterySaver final : public BatterySaver {
 public:
  DbusBatterySaver() : context_(g_main_context_new()) {}
  ~DbusBatterySaver() override {
    std::lock_guard lock(mutex_);
    with_context([&] { disconnect(); });
    g_main_context_unref(context_);
  }

  quillet::Result<bool> active() override {
    std::lock_guard lock(mutex_);
    quillet::Result<bool> result = false;
    with_context([&] { result = refresh(); });
    return result;
  }

 private:
  struct Known {
    std::optional<std::string> profile;  // none: the service is not on the bus
    bool stale = true;                   // ask the service before answering
  };
  struct Subscription {
    DbusBatterySaver* self;
    std::size_t index;
  };

  // Subscriptions deliver to the context that is the thread's default when they are made, and
  // their queued signals are handled by iterating it; both happen here, under the lock.
  template <class F>
  void with_context(F&& f) {
    g_main_context_push_thread_default(context_);
    f();
    g_main_context_pop_thread_default(context_);
  }

  quillet::Result<bool> refresh() {
    if (conn_ && g_dbus_connection_is_closed(conn_)) disconnect();
    if (!conn_ && !connect()) return quillet::fail_text(connect_error_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    for (std::size_t i = 0; i < kServices.size(); ++i) {
      if (!known_[i].stale) continue;
      if (auto failure = ask(i)) return quillet::fail_text(*failure);
    }
    for (const Known& k : known_) {
      if (k.profile) return *k.profile == "power-saver";
    }
    return false;  // no power-profile service on this desktop
  }

  bool connect() {
    conn_ = open_system_bus(connect_error_);
    if (!conn_) return false;
    for (std::size_t i = 0; i < kServices.size(); ++i) {
      known_[i] = Known{};
      subs_[i] = Subscription{this, i};
      ids_.push_back(g_dbus_connection_signal_subscribe(
          conn_, kServices[i].name, "org.freedesktop.DBus.Properties", "PropertiesChanged",
          kServices[i].path, kServices[i].interface, G_DBUS_SIGNAL_FLAGS_NONE, on_changed,
          &subs_[i], nullptr));
      ids_.push_back(g_dbus_connection_signal_subscribe(
          conn_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
          "/org/freedesktop/DBus", kServices[i].name, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed,
          &subs_[i], nullptr));
    }
    return true;
  }

  void disconnect() {
    if (!conn_) return;
    for (guint id : ids_) g_dbus_connection_signal_unsubscribe(conn_, id);
    ids_.clear();
    g_object_unref(conn_);
    conn_ = nullptr;
    // Drop what the unsubscribed signals left queued.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    for (Known& k : known_) k = Known{};
  }

  // Reads the active profile of service i; answers the failure text, if any. Not started on
  // demand: a daemon that is not running has no profile switched on.
  std::optional<std::string> ask(std::size_t i) {
    const ProfileService& s = kServices[i];
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, s.name, s.path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", s.interface, "ActiveProfile"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
      std::string text = error->message ? error->message : "the power profile could not be read";
      g_error_free(error);
      if (!absent) return text;
      known_[i] = Known{std::nullopt, false};
      return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string profile = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                              ? g_variant_get_string(value, nullptr)
                              : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    known_[i] = Known{profile, false};
    return std::nullopt;
  }

  static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* params, gpointer data) {
    auto* sub = static_cast<Subscription*>(data);
    Known& known = sub->self->known_[sub->index];
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(params, 1);
    GVariant* profile = g_variant_lookup_value(changed, "ActiveProfile", G_VARIANT_TYPE_STRING);
    if (profile) {
      known = Known{std::string(g_variant_get_string(profile, nullptr)), false};
      g_variant_unref(profile);
    } else {
      known.stale = true;  // announced without its value, or some other property: ask again
    }
    g_variant_unref(changed);
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* params, gpointer data) {
    auto* sub = static_cast<Subscription*>(data);
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
    g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
    Known& known = sub->self->known_[sub->index];
    // A daemon that came (or was replaced) is asked; one that left has no profile on.
    known = (new_owner && *new_owner) ? Known{std::nullopt, true} : Known{std::nullopt, false};
  }

  std::mutex mutex_;
  GMainContext* context_;
  GDBusConnection* conn_ = nullptr;
  std::string connect_error_;
  std::array<Known, kServices.size()> known_{};
  std::array<Subscription, kServices.size()> subs_{};
  std::vector<guint> ids_;
};

}  // namespace

std::shared_ptr<BatterySaver> make_dbus_battery_saver() {
  return std::make_shared<DbusBatterySaver>();
}

}  // namespace platform::linux_desktop
