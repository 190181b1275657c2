// Lock, unlock, sleep and wake from systemd-logind on the system bus: the session's Lock and
// Unlock signals and its LockedHint property, and the manager's PrepareForSleep. Beside it, on
// the session bus, the screen savers' ActiveChanged (org.freedesktop.ScreenSaver, as KDE's and
// Xfce's lockers announce the screen, and org.gnome.ScreenSaver): some lockers tell only these
// that they ended, never logind.
//
// While it listens the monitor holds a logind "delay" inhibitor for sleep, released only after
// the handler has taken the suspend: without it the machine may sleep before the signal is read,
// the suspend would be stamped at wake and the whole night would count as focus. logind waits for
// the release (at most its InhibitDelayMaxSec); a new inhibitor is asked for at every wake. The
// request is asynchronous: logind may be slow to answer while it wakes, and the signals after
// the wake (the lock screen's unlock) must not wait for it. A late answer is still taken.
//
// Once subscribed, the monitor reads the lock as it stands, LockedHint and the screen savers'
// GetActive: a session locked before the app started announces nothing until it ends.
//
// run() owns a main context of its own on the calling thread, so every signal and every answer
// is handled there and nothing is left to the toolkit's loop. Senders are matched by the
// services' well-known names; the bus delivers only what each name's owner sends.

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/linux_services.h"
#include "platform/linux/system_bus.h"

namespace platform::linux_desktop {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr int kCallTimeoutMs = 5000;
// A screen saver answers from the desktop's own process; one that is not there answers at once.
constexpr int kScreenSaverTimeoutMs = 1000;
// The screen savers' names; each is also the interface of its ActiveChanged signal.
constexpr const char* kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};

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
  struct InhibitRequest;

  struct Listener {
    Handler handler;
    GDBusConnection* conn = nullptr;  // the system bus; null without one
    std::string session_path;
    int sleep_inhibitor = -1;  // the delay lock's descriptor, -1 while none is held
    InhibitRequest* inhibit_request = nullptr;  // the request in flight, if any
    GCancellable* cancellable = nullptr;
  };

  // A request for the sleep inhibitor that logind has not answered yet. It outlives the
  // listener when the monitor stops first: the answer then only closes what it brings.
  struct InhibitRequest {
    Listener* listener = nullptr;
  };

  quillet::Status listen(GMainContext* context, Handler handler) {
    std::string system_error;
    std::string session_error;
    GDBusConnection* conn = open_system_bus(system_error);
    GDBusConnection* session_bus = open_session_bus(session_error);
    if (!conn && !session_bus) return quillet::fail_text(system_error);

    Listener listener{std::move(handler), conn, conn ? find_session(conn) : std::string()};
    listener.cancellable = g_cancellable_new();
    std::vector<std::pair<GDBusConnection*, guint>> subscriptions;
    auto subscribe = [&](GDBusConnection* bus, const char* sender, const char* interface,
                         const char* member, const char* path, const char* arg0,
                         GDBusSignalCallback callback) {
      subscriptions.emplace_back(bus, g_dbus_connection_signal_subscribe(
                                          bus, sender, interface, member, path, arg0,
                                          G_DBUS_SIGNAL_FLAGS_NONE, callback, &listener, nullptr));
    };
    if (session_bus) {
      // On any object path: KDE announces its screen on two.
      for (const char* name : kScreenSavers) {
        subscribe(session_bus, name, name, "ActiveChanged", nullptr, nullptr,
                  on_screensaver_signal);
      }
    }
    // Without a session of ours, lock and unlock never arrive; sleep and wake still do. The
    // manager comes last: once one of its signals has arrived, every subscription is in place.
    if (conn && !listener.session_path.empty()) {
      subscribe(conn, kLogind, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                listener.session_path.c_str(), kSessionInterface, on_properties_changed);
      subscribe(conn, kLogind, kSessionInterface, nullptr, listener.session_path.c_str(), nullptr,
                on_session_signal);
    }
    if (conn) {
      subscribe(conn, kLogind, kManagerInterface, nullptr, kManagerPath, nullptr,
                on_manager_signal);
      take_sleep_inhibitor(listener);
    }
    // Read after subscribing: a change meanwhile arrives as a signal after this reading.
    if (auto locked = read_lock_state(listener, session_bus)) {
      listener.handler(SessionSignal{SessionSignal::Kind::LockedAtStart, *locked});
    }

    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // The system bus going away ends the watch: no sleep or wake can come any more. Without a
    // system bus only stop() ends it.
    gulong closed_handler =
        conn ? g_signal_connect(conn, "closed", G_CALLBACK(on_closed), loop) : 0;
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
    if (closed_handler) g_signal_handler_disconnect(conn, closed_handler);
    for (auto [bus, id] : subscriptions) {
      if (id) g_dbus_connection_signal_unsubscribe(bus, id);
    }
    // An answer still on its way finds no listener and closes what it brings.
    if (listener.inhibit_request) listener.inhibit_request->listener = nullptr;
    g_cancellable_cancel(listener.cancellable);
    release_sleep_inhibitor(listener);
    for (GDBusConnection* bus : {conn, session_bus}) {
      if (!bus) continue;
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Run what the unsubscriptions and the cancelled request left queued so that nothing refers
    // to the listener later.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_object_unref(listener.cancellable);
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

  // Asks logind to let the machine sleep only once we let go; the answer comes on this thread's
  // context. Without an answer (no logind, or a refusal) the monitor runs on without it.
  static void take_sleep_inhibitor(Listener& listener) {
    if (listener.sleep_inhibitor >= 0 || listener.inhibit_request) return;
    auto* request = new InhibitRequest{&listener};
    listener.inhibit_request = request;
    // No time limit: a late answer still holds back the next sleep.
    g_dbus_connection_call_with_unix_fd_list(
        listener.conn, kLogind, kManagerPath, kManagerInterface, "Inhibit",
        g_variant_new("(ssss)", "sleep", "Tavrin", "Recording when the computer goes to sleep",
                      "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, listener.cancellable,
        on_inhibit_answer, request);
  }

  static void on_inhibit_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<InhibitRequest*>(data);
    Listener* listener = request->listener;
    delete request;
    if (listener) listener->inhibit_request = nullptr;
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                      &fds, result, &error);
    if (!reply) {
      g_error_free(error);
      return;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    int fd = -1;
    if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds)) {
      fd = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (fds) g_object_unref(fds);
    g_variant_unref(reply);
    if (fd < 0) return;
    // Stopped, or the machine went to sleep before the answer: this lock would hold back
    // nothing we still handle.
    if (!listener || listener->sleep_inhibitor >= 0) {
      ::close(fd);
      return;
    }
    listener->sleep_inhibitor = fd;
  }

  static void release_sleep_inhibitor(Listener& listener) {
    // A request still on its way is for a sleep that has come: its answer is let go at once.
    if (listener.inhibit_request) {
      listener.inhibit_request->listener = nullptr;
      listener.inhibit_request = nullptr;
    }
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
    // next sleep is asked to wait again.
    if (signal.value) {
      release_sleep_inhibitor(*listener);
    } else {
      take_sleep_inhibitor(*listener);
    }
  }

  static void on_screensaver_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* params, gpointer data) {
    auto* listener = static_cast<Listener*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
    gboolean active = FALSE;
    g_variant_get(params, "(b)", &active);
    listener->handler(SessionSignal{SessionSignal::Kind::ScreenSaver, active != FALSE});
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

  // Locked when logind's flag or any screen saver says so; none when nothing could be read.
  static std::optional<bool> read_lock_state(const Listener& listener,
                                             GDBusConnection* session_bus) {
    std::optional<bool> locked;
    if (listener.conn && !listener.session_path.empty()) {
      locked = read_locked_hint(listener.conn, listener.session_path);
    }
    if (!session_bus) return locked;
    for (const char* name : kScreenSavers) {
      if (locked == true) break;
      if (auto active = read_screensaver_active(session_bus, name)) locked = *active;
    }
    return locked;
  }

  // GetActive of the screen saver `name` at its object (the name spelled as a path). A saver
  // that is not running is not started for the question.
  static std::optional<bool> read_screensaver_active(GDBusConnection* bus, const char* name) {
    std::string path = std::string("/") + name;
    for (char& c : path) {
      if (c == '.') c = '/';
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name, path.c_str(), name, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kScreenSaverTimeoutMs, nullptr, &error);
    if (!reply) {
      g_error_free(error);
      return std::nullopt;
    }
    gboolean active = FALSE;
    g_variant_get(reply, "(b)", &active);
    g_variant_unref(reply);
    return active != FALSE;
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
