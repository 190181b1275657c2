// Stand-ins for the services that tell of the desktop's state, on a private bus, for the
// functional tests of the desktop signals: systemd-logind (manager and one session),
// power-profiles-daemon and, on a session bus, a screen saver and a notification server.
//
//   quillet-test-system-services --address ADDRESS [--logind] [--session-lookup pid|id]
//                                [--power-profiles NAME] [--screensaver NAME] [--notifications]
//
// --logind owns org.freedesktop.login1. Its manager answers GetSessionByPID for the calling
// process only (--session-lookup pid, the default; the pid is checked against the bus's record
// of the caller) or only GetSession("c7") (--session-lookup id), both with the session path
// /org/freedesktop/login1/session/c7. --power-profiles owns NAME (org.freedesktop.UPower.
// PowerProfiles or net.hadess.PowerProfiles) with an ActiveProfile property, "balanced" at start.
//
// The manager also answers Inhibit as logind does, with the write end of a pipe that holds the
// lock until every copy of it is closed; "delay" locks on "sleep" hold back "sleep 1".
//
// --screensaver owns NAME (org.freedesktop.ScreenSaver or org.gnome.ScreenSaver) with the
// object /org/freedesktop/ScreenSaver or /org/gnome/ScreenSaver: GetActive and ActiveChanged,
// as the lockers of KDE, Xfce and GNOME announce their screen.
//
// --notifications owns org.freedesktop.Notifications at /org/freedesktop/Notifications: it
// answers GetServerInformation, GetCapabilities and Notify as a notification server does and
// keeps each notification's summary and body for the "notifications" command.
//
// Prints "ready" once its names are owned, then follows commands on standard input, one a line,
// and answers each with "ok" after its signals have been sent:
//   lock | unlock                 the session's Lock / Unlock signal
//   locked-hint 0|1               set LockedHint and announce the new value
//   locked-hint-invalidate 0|1    set LockedHint and announce only that it changed
//   sleep 0|1                     the manager's PrepareForSleep; for 1, "ok" comes only once
//                                 every sleep delay lock was released, or after 5 s as logind's
//                                 default InhibitDelayMaxSec ("ok timeout" then)
//   inhibitors                    answers "inhibitors N": the sleep delay locks held
//   hold-inhibit 1|0              1: Inhibit calls get no answer until "hold-inhibit 0", which
//                                 answers those still held (as a logind busy at a wake)
//   shutdown 1                    the manager's PrepareForShutdown
//   other-session-lock            Lock on another session's object
//   profile NAME                  set ActiveProfile and announce it
//   active 0|1                    set the screen saver's state and emit ActiveChanged
//   notifications                 answers "notifications" and, for each notification so far,
//                                 " [summary] body" with the body's line breaks as " / "

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c7";
constexpr const char* kOtherSessionPath = "/org/freedesktop/login1/session/c9";

constexpr const char* kLogindXml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
    <signal name="PrepareForShutdown"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
    <signal name="Lock"/>
    <signal name="Unlock"/>
  </interface>
</node>)";

constexpr const char* kScreenSaverXmlTemplate = R"(<node>
  <interface name="%s">
    <method name="GetActive"><arg type="b" direction="out"/></method>
    <signal name="ActiveChanged"><arg type="b"/></signal>
  </interface>
</node>)";

constexpr const char* kProfilesXmlTemplate = R"(<node>
  <interface name="%s">
    <property name="ActiveProfile" type="s" access="readwrite"/>
  </interface>
</node>)";

constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

struct Service {
  GDBusConnection* conn = nullptr;
  bool lookup_by_pid = true;
  bool locked_hint = false;
  std::string profile = "balanced";
  std::string profiles_name;
  std::string profiles_path;
  int names_wanted = 0;
  int names_owned = 0;
  // Read ends of the pipes of the sleep delay locks still held.
  std::set<int> sleep_delays;
  bool sleep_pending = false;
  guint sleep_timeout = 0;
  // Inhibit calls not answered yet while "hold-inhibit 1".
  bool hold_inhibit = false;
  std::vector<GDBusMethodInvocation*> held_inhibits;
  std::string screensaver_name;
  std::string screensaver_path;
  bool screensaver_active = false;
  bool notifications = false;
  // " [summary] body" of each notification so far.
  std::string notified;
  guint32 notification_id = 0;
};

Service g;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "quillet-test-system-services: %s\n", why.c_str());
  std::exit(2);
}

constexpr guint kInhibitDelayMaxMs = 5000;

void answer(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// The pending "sleep 1" is answered once no delay lock holds it any more, or at the time limit.
void finish_sleep(const char* text) {
  if (!g.sleep_pending) return;
  g.sleep_pending = false;
  if (g.sleep_timeout) g_source_remove(g.sleep_timeout);
  g.sleep_timeout = 0;
  answer(text);
}

gboolean on_delay_released(gint fd, GIOCondition, gpointer) {
  g.sleep_delays.erase(fd);
  ::close(fd);
  if (g.sleep_delays.empty()) finish_sleep("ok");
  return G_SOURCE_REMOVE;
}

void inhibit(const gchar* what, const gchar* mode, GDBusMethodInvocation* invocation) {
  // Decided before the answer: answering frees the invocation, and with it a held call's
  // `what` and `mode`.
  const bool sleep_delay = std::strstr(what, "sleep") && std::strcmp(mode, "delay") == 0;
  int ends[2];
  if (::pipe(ends) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "no pipe");
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new();
  g_unix_fd_list_append(fds, ends[1], nullptr);
  ::close(ends[1]);
  g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
  g_object_unref(fds);
  if (sleep_delay) {
    g.sleep_delays.insert(ends[0]);
    g_unix_fd_add(ends[0], static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), on_delay_released,
                  nullptr);
  } else {
    ::close(ends[0]);
  }
}

void manager_call(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*,
                  const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                  gpointer) {
  if (std::strcmp(method, "GetSessionByPID") == 0) {
    guint32 pid = 0;
    g_variant_get(params, "(u)", &pid);
    // As logind does: the session of that process, which must be the caller here.
    GVariant* owner = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 caller = 0;
    if (owner) {
      g_variant_get(owner, "(u)", &caller);
      g_variant_unref(owner);
    }
    if (!g.lookup_by_pid || pid != caller) {
      g_dbus_method_invocation_return_dbus_error(invocation,
                                                 "org.freedesktop.login1.NoSessionForPID",
                                                 "PID does not belong to any known session");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
    return;
  }
  if (std::strcmp(method, "Inhibit") == 0) {
    if (g.hold_inhibit) {
      g.held_inhibits.push_back(invocation);
      return;
    }
    const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
    inhibit(what, mode, invocation);
    return;
  }
  if (std::strcmp(method, "GetSession") == 0) {
    const gchar* id = nullptr;
    g_variant_get(params, "(&s)", &id);
    if (g.lookup_by_pid || std::strcmp(id, "c7") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSuchSession",
                                                 "No session by that ID");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             "unknown method");
}

GVariant* session_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError** error, gpointer) {
  if (std::strcmp(name, "LockedHint") == 0) return g_variant_new_boolean(g.locked_hint);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
  return nullptr;
}

void screensaver_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "GetActive") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", g.screensaver_active));
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             "unknown method");
}

void notifications_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer) {
  if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "quillet", "1", "1.2"));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (std::strcmp(method, "Notify") == 0) {
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    std::string text = body;
    for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, " / ");
    g.notified += std::string(" [") + summary + "] " + text;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++g.notification_id));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

GVariant* profiles_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* name, GError** error, gpointer) {
  if (std::strcmp(name, "ActiveProfile") == 0) return g_variant_new_string(g.profile.c_str());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
  return nullptr;
}

void emit(const char* path, const char* interface, const char* member, GVariant* params) {
  g_dbus_connection_emit_signal(g.conn, nullptr, path, interface, member, params, nullptr);
}

void announce_locked_hint(bool value_included) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  GVariantBuilder invalidated;
  g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
  if (value_included) {
    g_variant_builder_add(&changed, "{sv}", "LockedHint", g_variant_new_boolean(g.locked_hint));
  } else {
    g_variant_builder_add(&invalidated, "s", "LockedHint");
  }
  emit(kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
       g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, &invalidated));
}

void command(const std::string& line) {
  auto arg = [&](std::size_t at) { return line.size() > at ? line.substr(at) : std::string(); };
  if (line == "lock") {
    emit(kSessionPath, "org.freedesktop.login1.Session", "Lock", nullptr);
  } else if (line == "unlock") {
    emit(kSessionPath, "org.freedesktop.login1.Session", "Unlock", nullptr);
  } else if (line.rfind("locked-hint-invalidate ", 0) == 0) {
    g.locked_hint = arg(23) == "1";
    announce_locked_hint(false);
  } else if (line.rfind("locked-hint ", 0) == 0) {
    g.locked_hint = arg(12) == "1";
    announce_locked_hint(true);
  } else if (line.rfind("sleep ", 0) == 0) {
    bool before = arg(6) == "1";
    emit(kManagerPath, "org.freedesktop.login1.Manager", "PrepareForSleep",
         g_variant_new("(b)", before));
    if (before && !g.sleep_delays.empty()) {
      // As logind: the machine sleeps once the delay locks are released, or at the limit.
      g_dbus_connection_flush_sync(g.conn, nullptr, nullptr);
      g.sleep_pending = true;
      g.sleep_timeout = g_timeout_add(
          kInhibitDelayMaxMs,
          [](gpointer) -> gboolean {
            g.sleep_timeout = 0;
            finish_sleep("ok timeout");
            return G_SOURCE_REMOVE;
          },
          nullptr);
      return;
    }
  } else if (line.rfind("hold-inhibit ", 0) == 0) {
    g.hold_inhibit = arg(13) == "1";
    if (!g.hold_inhibit) {
      for (GDBusMethodInvocation* invocation : g.held_inhibits) {
        const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        g_variant_get(g_dbus_method_invocation_get_parameters(invocation), "(&s&s&s&s)", &what,
                      &who, &why, &mode);
        inhibit(what, mode, invocation);
      }
      g.held_inhibits.clear();
    }
  } else if (line.rfind("active ", 0) == 0) {
    g.screensaver_active = arg(7) == "1";
    emit(g.screensaver_path.c_str(), g.screensaver_name.c_str(), "ActiveChanged",
         g_variant_new("(b)", g.screensaver_active));
  } else if (line == "inhibitors") {
    answer(("inhibitors " + std::to_string(g.sleep_delays.size())).c_str());
    return;
  } else if (line.rfind("shutdown ", 0) == 0) {
    emit(kManagerPath, "org.freedesktop.login1.Manager", "PrepareForShutdown",
         g_variant_new("(b)", arg(9) == "1"));
  } else if (line == "other-session-lock") {
    emit(kOtherSessionPath, "org.freedesktop.login1.Session", "Lock", nullptr);
  } else if (line == "notifications") {
    answer(("notifications" + g.notified).c_str());
    return;
  } else if (line.rfind("profile ", 0) == 0) {
    // As power-profiles-daemon does: the new value goes out with the change signal.
    g.profile = arg(8);
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "ActiveProfile",
                          g_variant_new_string(g.profile.c_str()));
    emit(g.profiles_path.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}as)", g.profiles_name.c_str(), &changed, nullptr));
  } else {
    std::printf("error unknown command\n");
    std::fflush(stdout);
    return;
  }
  g_dbus_connection_flush_sync(g.conn, nullptr, nullptr);
  answer("ok");
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer loop) {
  gchar* text = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  if (text) {
    std::string line(text, length);
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) command(line);
  }
  return G_SOURCE_CONTINUE;
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  if (++g.names_owned == g.names_wanted) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
}

void on_name_lost(GDBusConnection* conn, const gchar* name, gpointer) {
  if (conn == nullptr || g_dbus_connection_is_closed(conn)) std::exit(0);  // the bus went away
  die(std::string("could not own ") + name);
}

void register_object(const char* xml, const char* path, const char* interface,
                     const GDBusInterfaceVTable* vtable) {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &error);
  if (!info) die(error->message);
  GDBusInterfaceInfo* iface = g_dbus_node_info_lookup_interface(info, interface);
  if (g_dbus_connection_register_object(g.conn, path, iface, vtable, nullptr, nullptr, &error) ==
      0) {
    die(error->message);
  }
  g_dbus_node_info_unref(info);
}

// Registers the one interface named `name` (its XML from `xml_template`) at the path spelled
// like the name, as these daemons do; answers the path.
std::string register_named(const std::string& name, const char* xml_template,
                           const GDBusInterfaceVTable* vtable) {
  std::string path = "/" + name;
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  char xml[512];
  std::snprintf(xml, sizeof xml, xml_template, name.c_str());
  register_object(xml, path.c_str(), name.c_str(), vtable);
  ++g.names_wanted;
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address;
  bool logind = false;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value for " + key);
      return argv[++i];
    };
    if (key == "--address")
      address = value();
    else if (key == "--logind")
      logind = true;
    else if (key == "--session-lookup")
      g.lookup_by_pid = value() == "pid";
    else if (key == "--power-profiles")
      g.profiles_name = value();
    else if (key == "--screensaver")
      g.screensaver_name = value();
    else if (key == "--notifications")
      g.notifications = true;
    else
      die("unknown option " + key);
  }
  if (address.empty()) die("--address is required");

  GError* error = nullptr;
  g.conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!g.conn) die(error->message);

  if (logind) {
    static const GDBusInterfaceVTable manager{manager_call, nullptr, nullptr, {}};
    static const GDBusInterfaceVTable session{nullptr, session_get, nullptr, {}};
    register_object(kLogindXml, kManagerPath, "org.freedesktop.login1.Manager", &manager);
    register_object(kLogindXml, kSessionPath, "org.freedesktop.login1.Session", &session);
    ++g.names_wanted;
  }
  if (!g.profiles_name.empty()) {
    static const GDBusInterfaceVTable profiles{nullptr, profiles_get, nullptr, {}};
    g.profiles_path = register_named(g.profiles_name, kProfilesXmlTemplate, &profiles);
  }
  if (!g.screensaver_name.empty()) {
    static const GDBusInterfaceVTable screensaver{screensaver_call, nullptr, nullptr, {}};
    g.screensaver_path = register_named(g.screensaver_name, kScreenSaverXmlTemplate, &screensaver);
  }
  if (g.notifications) {
    static const GDBusInterfaceVTable notifications{notifications_call, nullptr, nullptr, {}};
    register_object(kNotificationsXml, "/org/freedesktop/Notifications",
                    "org.freedesktop.Notifications", &notifications);
    ++g.names_wanted;
  }
  if (g.names_wanted == 0) die("nothing to stand in for");

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  if (logind) {
    g_bus_own_name_on_connection(g.conn, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 on_name_acquired, on_name_lost, nullptr, nullptr);
  }
  if (!g.profiles_name.empty()) {
    g_bus_own_name_on_connection(g.conn, g.profiles_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                 on_name_acquired, on_name_lost, nullptr, nullptr);
  }
  if (!g.screensaver_name.empty()) {
    g_bus_own_name_on_connection(g.conn, g.screensaver_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                 on_name_acquired, on_name_lost, nullptr, nullptr);
  }
  if (g.notifications) {
    g_bus_own_name_on_connection(g.conn, "org.freedesktop.Notifications",
                                 G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired, on_name_lost,
                                 nullptr, nullptr);
  }
  GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, loop);
  g_main_loop_run(loop);
  return 0;
}
