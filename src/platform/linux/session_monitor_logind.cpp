// Lock, unlock, sleep and wake from systemd-logind on the system bus: the session's Lock and
// Unlock signals and its LockedHint property, and the manager's PrepareForSleep.
//
// While it listens the monitor holds a logind "delay" inhibitor for sleep, released only after
// the handler has taken the suspend: without it the machine may sleep before the signal is read,
// the suspend would be stamped at wake and the whole night would count as focus. logind waits for
// the release (at most its InhibitDelayMaxSec); a new inhibitor is taken at every wake.
//
// run() owns a main context of its own on the calling thread, so every signal is handled there
// and nothing is left to the toolkit's loop. The sender is matched by logind's well-known name;
// the bus delivers only what logind's owner sends.

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/linux_services.h"
#include "platform/linux/system_bus.h"

namespace platform::linux_desktop {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr int kCallTimeoutMs = 5000;

class LogindSessionMonitor final : public SessionMonitor {
 public:
  quillet::Status run(Handler handler) override {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    quillet::Status result = listen(context, std::move(handler));
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
  }

  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (loop_) quit_in_context();
  }

 private:
  struct Listener {
    Handler handler;
    GDBusConnection* conn = nullptr;
    std::string session_path;
    int sleep_inhibitor = -1;  // the delay lock's descriptor, -1 while none is held
  };

  quillet::Status listen(GMainContext* context, Handler handler) {
    std::string error_text;
    GDBusConnection* conn = open_system_bus(error_text);
    if (!conn) return quillet::fail_text(error_text);

    Listener listener{std::move(handler), conn, find_session(conn)};
    guint subscriptions[3] = {0, 0, 0};
    // Without a session of ours, lock and unlock never arrive; sleep and wake still do. The
    // manager comes last: once one of its signals has arrived, every subscription is in place.
    if (!listener.session_path.empty()) {
      subscriptions[0] = g_dbus_connection_signal_subscribe(
          conn, kLogind, "org.freedesktop.DBus.Properties", "PropertiesChanged",
          listener.session_path.c_str(), kSessionInterface, G_DBUS_SIGNAL_FLAGS_NONE,
          on_properties_changed, &listener, nullptr);
      subscriptions[1] = g_dbus_connection_signal_subscribe(
          conn, kLogind, kSessionInterface, nullptr, listener.session_path.c_str(), nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_session_signal, &listener, nullptr);
    }
    subscriptions[2] = g_dbus_connection_signal_subscribe(
        conn, kLogind, kManagerInterface, nullptr, kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_manager_signal, &listener, nullptr);

    take_sleep_inhibitor(listener);

    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // The bus going away ends the watch: no signal can come any more.
    gulong closed_handler = g_signal_connect(conn, "closed", G_CALLBACK(on_closed), loop);
    bool stop_now;
    {
      std::lock_guard lock(mutex_);
      loop_ = loop;
      context_ = context;
      stop_now = stopped_;
    }
    if (!stop_now) g_main_loop_run(loop);
    {
      std::lock_guard lock(mutex_);
      loop_ = nullptr;
      context_ = nullptr;
    }
    g_signal_handler_disconnect(conn, closed_handler);
    for (guint id : subscriptions) {
      if (id) g_dbus_connection_signal_unsubscribe(conn, id);
    }
    release_sleep_inhibitor(listener);
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
    // Run what the unsubscriptions left queued so that nothing refers to the listener later.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(loop);
    return {};
  }

  // Queued to the loop's own context, so a stop that comes before the loop runs is not lost.
  void quit_in_context() {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(loop_), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  // Our session: the one this process belongs to, else the one the environment names.
  static std::string find_session(GDBusConnection* conn) {
    std::string path = call_for_path(conn, "GetSessionByPID",
                                     g_variant_new("(u)", static_cast<guint32>(::getpid())));
    if (!path.empty()) return path;
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
      return call_for_path(conn, "GetSession", g_variant_new("(s)", id));
    }
    return {};
  }

  static std::string call_for_path(GDBusConnection* conn, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        conn, kLogind, kManagerPath, kManagerInterface, method, args, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      g_error_free(error);
      return {};
    }
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string out = path;
    g_variant_unref(reply);
    return out;
  }

  // Asks logind to let the machine sleep only once we let go. Without an answer (no logind, or
  // a refusal) the monitor runs on without it.
  static void take_sleep_inhibitor(Listener& listener) {
    if (listener.sleep_inhibitor >= 0) return;
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        listener.conn, kLogind, kManagerPath, kManagerInterface, "Inhibit",
        g_variant_new("(ssss)", "sleep", "Tavrin", "Recording when the computer goes to sleep",
                      "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr,
        &error);
    if (!reply) {
      g_error_free(error);
      return;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds)) {
      listener.sleep_inhibitor = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (fds) g_object_unref(fds);
    g_variant_unref(reply);
  }

  static void release_sleep_inhibitor(Listener& listener) {
    if (listener.sleep_inhibitor < 0) return;
    ::close(listener.sleep_inhibitor);
    listener.sleep_inhibitor = -1;
  }

  static void on_manager_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* member, GVariant* params, gpointer data) {
    auto* listener = static_cast<Listener*>(data);
    SessionSignal signal;
    if (std::string_view(member) == "PrepareForSleep" &&
        g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) {
      gboolean before = FALSE;
      g_variant_get(params, "(b)", &before);
      signal = {SessionSignal::Kind::PrepareForSleep, before != FALSE};
    }
    listener->handler(signal);
    if (signal.kind != SessionSignal::Kind::PrepareForSleep) return;
    // The suspend has been handed over (and stamped): the machine may sleep now. At wake the
    // next sleep is held again.
    if (signal.value) {
      release_sleep_inhibitor(*listener);
    } else {
      take_sleep_inhibitor(*listener);
    }
  }

  static void on_session_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* member, GVariant*, gpointer data) {
    auto* listener = static_cast<Listener*>(data);
    SessionSignal signal;
    std::string_view name(member);
    if (name == "Lock") signal.kind = SessionSignal::Kind::Lock;
    if (name == "Unlock") signal.kind = SessionSignal::Kind::Unlock;
    listener->handler(signal);
  }

  static void on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* params, gpointer data) {
    auto* listener = static_cast<Listener*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(params, 1);
    GVariant* invalidated = g_variant_get_child_value(params, 2);
    GVariant* hint = g_variant_lookup_value(changed, "LockedHint", G_VARIANT_TYPE_BOOLEAN);
    std::optional<bool> locked;
    if (hint) {
      locked = g_variant_get_boolean(hint) != FALSE;
      g_variant_unref(hint);
    } else if (contains(invalidated, "LockedHint")) {
      locked = read_locked_hint(listener->conn, listener->session_path);
    }
    g_variant_unref(changed);
    g_variant_unref(invalidated);
    if (locked) listener->handler(SessionSignal{SessionSignal::Kind::LockedHint, *locked});
  }

  static bool contains(GVariant* strings, std::string_view wanted) {
    gsize n = 0;
    const gchar** items = g_variant_get_strv(strings, &n);
    bool found = false;
    for (gsize i = 0; i < n && !found; ++i) found = wanted == items[i];
    g_free(items);
    return found;
  }

  // The property's value when the signal only said that it changed.
  static std::optional<bool> read_locked_hint(GDBusConnection* conn, const std::string& path) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        conn, kLogind, path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kSessionInterface, "LockedHint"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      g_error_free(error);
      return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<bool> out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      out = g_variant_get_boolean(value) != FALSE;
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }

  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
  }

  std::mutex mutex_;
  bool stopped_ = false;
  GMainLoop* loop_ = nullptr;
  GMainContext* context_ = nullptr;
};

}  // namespace

std::shared_ptr<SessionMonitor> make_logind_session_monitor() {
  return std::make_shared<LogindSessionMonitor>();
}

}  // namespace platform::linux_desktop
