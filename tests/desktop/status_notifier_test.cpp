// The tray item on a real session bus, as a tray host sees it: a private dbus-daemon, a
// StatusNotifierWatcher played by the test, the item's properties and methods, and the menu read
// and clicked through com.canonical.dbusmenu as panels do.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop_env.h"
#include "shell/gtk/status_notifier_item.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace {

using platform::linux_desktop::StatusNotifierItem;
using platform::linux_desktop::StatusNotifierOptions;
using shell::TrayIconEvent;

// One private bus for the whole process: the item uses the shared session connection, which
// ends the process if its bus goes away, so the bus outlives every test.
const std::string& private_bus() {
  // Both are built on the first call and kept until the process ends; later calls return the same
  // address. It stays empty if the program is absent or prints nothing, and the fixture then skips
  // its tests.
  static std::unique_ptr<desktop_env::Child> daemon;
  static std::string address;
  if (!daemon && desktop_env::on_path("dbus-daemon")) {
    daemon = std::make_unique<desktop_env::Child>(std::vector<std::string>{
        "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"});
    if (auto line = daemon->read_line()) address = *line;
    // Set before an item is created, because GLib looks up the address when the shared session
    // connection is first made.
    if (!address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  return address;
}

// Runs the default main context (where the item and the test's bus calls live) until `done`.
template <class F>
bool pump_until(F done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // The condition is tested before the clock, so one that already holds succeeds without running
  // the loop. It may itself run the loop: labels() does so through Host::call.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, because a blocking one could sleep past the deadline when no
    // event comes. The short sleep keeps an idle wait from using a whole processor.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

// A connection of its own: the panel's side of the bus.
class Host {
 public:
  // The host does not use the shared session connection, so it has a unique name apart from the
  // item's and their messages pass through the daemon. The message bus flag makes GLib send the
  // greeting that a bus expects before other calls.
  Host() {
    GError* error = nullptr;
    conn_ = g_dbus_connection_new_for_address_sync(
        private_bus().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!conn_) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
  ~Host() {
    // Goes first, since giving up the name and the object needs the connection. When the
    // connection failed, the ids are zero and the node is null, so it does nothing.
    stop_watcher();
    if (conn_) {
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
  }

  // A method call answered while the loop runs (the item answers on this same thread). With
  // `must_answer` false a failure is no test failure (the menu is exported a moment after the
  // item, for instance): it gives null.
  GVariant* call(const std::string& dest, const char* path, const char* iface, const char* method,
                 GVariant* params, bool must_answer = true) {
    // Lives on this stack frame while the callback writes to it. The call gives up after 5 seconds
    // and pump_until after 10, so the callback has time to run with an error before the frame is
    // left.
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
      std::string error;
    } pending;
    g_dbus_connection_call(
        conn_, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          // Gives either a reply or an error. The caller owns the reply and has to unref it; after
          // a failure it stays null.
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (error) {
            p->error = error->message;
            g_error_free(error);
          }
          p->done = true;
        },
        &pending);
    pump_until([&] { return pending.done; });
    if (must_answer) {
      EXPECT_TRUE(pending.error.empty()) << method << ": " << pending.error;
    }
    return pending.reply;
  }

  // The reply is a tuple around a variant. The "v" format opens the variant and hands out a
  // reference to what is inside, so the value outlives the reply and the caller has to unref it.
  GVariant* property(const std::string& dest, const char* name) {
    GVariant* reply = call(dest, StatusNotifierItem::kItemPath, "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    return boxed;
  }

  // The question goes to the bus itself, so it can be asked before the item is able to answer
  // anything. A failed call counts as not owned.
  bool has_owner(const std::string& name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name.c_str()));
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned;
  }

  // The menu's items (label, or "-" for a separator; submenu items as ">label") and their ids.
  struct MenuLine {
    std::string text;
    int id;
    bool enabled;
  };
  // Parent 0 is the root, depth -1 asks for all levels, and an empty name list asks for all
  // properties. A menu that is not exported yet gives an empty list and no test failure, so tests
  // can poll this until it fills.
  std::vector<MenuLine> menu(const std::string& dest) {
    GVariant* reply =
        call(dest, StatusNotifierItem::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv({}, 0)), false);
    std::vector<MenuLine> lines;
    if (!reply) return lines;
    // The first member of the reply is the layout's revision; the tree comes second.
    GVariant* root = g_variant_get_child_value(reply, 1);
    collect(root, "", lines);
    g_variant_unref(root);
    g_variant_unref(reply);
    return lines;
  }

  void click(const std::string& dest, int id) {
    // The arguments are the item's id, the kind of event, its data and a timestamp. The id must
    // come from a layout read before, as id_of() does.
    GVariant* reply = call(dest, StatusNotifierItem::kMenuPath, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply) g_variant_unref(reply);
  }

  // Plays the StatusNotifierWatcher: owns its name and records every registration.
  void start_watcher() {
    static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    </interface></node>)";
    // Held until stop_watcher(), which releases it; a restart parses the description again.
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // The callbacks are plain C functions and cannot capture, so the Host reaches them through the
    // user data given at registration.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
          const gchar* service = nullptr;
          // "&s" only borrows the text from the parameters; putting it into the list makes the
          // copy that outlives the call.
          g_variant_get(params, "(&s)", &service);
          static_cast<Host*>(data)->registrations.emplace_back(service);
          // The method has no results, but the caller still waits for an answer, and this sends an
          // empty one.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is exported before the name is requested. An item that sees the name appear may
    // call at once, and it must find the method there.
    object_id_ = g_dbus_connection_register_object(
        conn_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this, nullptr, nullptr);
    // Reset for a second start: with the flag left over from the first, the wait below would end
    // before the name is owned again.
    owned_ = false;
    name_id_ = g_bus_own_name_on_connection(
        conn_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<Host*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
    pump_until([&] { return owned_; });
  }

  // Plays a panel going away. The ids and the node are cleared, so a second call, such as the one
  // from the destructor, does nothing. The registrations are kept, which lets a test count them
  // across a restart.
  void stop_watcher() {
    if (name_id_) g_bus_unown_name(name_id_);
    if (object_id_) g_dbus_connection_unregister_object(conn_, object_id_);
    if (node_) g_dbus_node_info_unref(node_);
    name_id_ = object_id_ = 0;
    node_ = nullptr;
  }

  // Starts counting the signals `member` of `iface` from the item's path; answers the count so far.
  int count_signals(const char* iface, const char* member) {
    // No sender is given, so a signal from any connection counts if its interface, member and path
    // match.
    g_dbus_connection_signal_subscribe(
        conn_, nullptr, iface, member, StatusNotifierItem::kItemPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) { ++static_cast<Host*>(data)->signals_; },
        this, nullptr);
    // The match rule is in place once a round trip to the bus has been made.
    (void)has_owner("org.freedesktop.DBus");
    // Read after the round trip, so a signal sent from here on raises the count above this number.
    return signals_;
  }
  int signals_seen() const { return signals_; }

  // The service texts in the order they came, over all the watchers this host has played.
  std::vector<std::string> registrations;

 private:
  // One counter for every subscription of this host; signals of different names are added
  // together.
  int signals_ = 0;
  // Walks the tree depth first: each entry is followed by its own children, whose prefix is longer
  // by one ">". So "1 hour" inside "Snooze Zuki" comes out as ">1 hour". The root gives no line of
  // its own.
  static void collect(GVariant* layout, const std::string& prefix, std::vector<MenuLine>& out) {
    // (ia{sv}av): id, properties, children
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    // Each "@" hands out a new reference, which is why both containers are released at the end.
    g_variant_get(layout, "(i@a{sv}@av)", &id, &props, &children);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // The children are an array of variants, so each one has to be unboxed before its id and
      // properties can be read.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 child_id = 0;
      GVariant* child_props = nullptr;
      GVariant* grandchildren = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &child_id, &child_props, &grandchildren);
      // A lookup that finds no such key leaves its variable alone, so these first values are the
      // defaults: no label, an ordinary item, enabled.
      const gchar* label = nullptr;
      const gchar* type = nullptr;
      gboolean enabled = TRUE;
      g_variant_lookup(child_props, "label", "&s", &label);
      g_variant_lookup(child_props, "type", "&s", &type);
      g_variant_lookup(child_props, "enabled", "b", &enabled);
      // The label points into child_props, so the text is copied here, before the properties are
      // released below.
      std::string text = type && std::string(type) == "separator" ? "-" : (label ? label : "");
      out.push_back({prefix + text, child_id, enabled != FALSE});
      collect(child, prefix + ">", out);
      g_variant_unref(grandchildren);
      g_variant_unref(child_props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(props);
  }

  // Null if connecting failed, which the constructor has then reported as a test failure.
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  // Zero means that nothing is registered or owned, and stop_watcher() goes by that.
  guint object_id_ = 0, name_id_ = 0;
  bool owned_ = false;
};

// Has each kind of entry: enabled, disabled, a submenu and a separator. The first text of an item
// is the id its click reports, the second the label the host shows. Read back through the bus it
// gives seven lines, as the two submenu items count too.
shell::TrayMenu sample_menu() {
  using shell::TrayMenuItem;
  shell::TrayMenu menu;
  menu.entries.push_back(TrayMenuItem{"show", "Show TAVRIN", true});
  menu.entries.push_back(TrayMenuItem{"mission", "Mission: Write", false});
  menu.entries.push_back(shell::TraySubmenu{
      "Snooze Zuki", true, {{"snooze:15m", "15 minutes", true}, {"snooze:1h", "1 hour", true}}});
  menu.entries.push_back(shell::TraySeparator{});
  menu.entries.push_back(TrayMenuItem{"quit", "Quit TAVRIN", true});
  return menu;
}

class StatusNotifierTest : public testing::Test {
 protected:
  void SetUp() override {
    if (private_bus().empty()) GTEST_SKIP() << "dbus-daemon is not installed or did not start";
    StatusNotifierOptions options;
    options.id = "quillet-tray";
    options.title = "TAVRIN";
    options.tooltip = "TAVRIN";
    // Three properties come from this one path: the file's stem as the icon name, its folder as
    // the theme path, and its pixels.
    options.icon_file = std::string(QUILLET_SOURCE_DIR) + "/icons/32x32.png";
    options.menu = sample_menu();
    // The handlers only record what they get, in order, so the tests can compare whole lists
    // afterwards.
    options.on_menu = [this](const std::string& id) { menu_clicks.push_back(id); };
    options.on_icon = [this](const TrayIconEvent& e) { icon_events.push_back(e); };
    options.xembed_fallback = false;
    auto created = StatusNotifierItem::create(std::move(options));
    ASSERT_TRUE(created.ok()) << created.error().text;
    item = std::move(created.value());
    // The tests address the item by this name, so none of them may begin before the bus has given
    // it an owner.
    ASSERT_TRUE(pump_until([&] { return host.has_owner(item->bus_name()); }))
        << "the item never owned " << item->bus_name();
  }

  // Every call reads the layout anew over the bus. An empty answer means that the menu is not
  // there yet, and the tests wait on that.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& line : host.menu(item->bus_name())) out.push_back(line.text);
    return out;
  }

  // The id is looked up in the current layout at each use, so a test need not know how ids are
  // given out or whether a new menu changes them. The text includes the prefix, as in ">1 hour".
  int id_of(const std::string& text) {
    for (const auto& line : host.menu(item->bus_name())) {
      if (line.text == text) return line.id;
    }
    ADD_FAILURE() << "no menu item " << text;
    return -1;
  }

  // Declared before the item, so it is destroyed after it: the item leaves the bus while the
  // host's connection is still open.
  Host host;
  std::unique_ptr<StatusNotifierItem> item;
  std::vector<std::string> menu_clicks;
  std::vector<TrayIconEvent> icon_events;
};

TEST_F(StatusNotifierTest, WithoutAHostTheItemWaitsOnTheBusAndRegistersWhenOneComes) {
  // No watcher: nothing to register with, yet the item and its menu are there to be found.
  EXPECT_FALSE(item->registered());
  ASSERT_TRUE(pump_until([&] { return !labels().empty(); }));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Show TAVRIN", "Mission: Write", "Snooze Zuki",
                                                ">15 minutes", ">1 hour", "-", "Quit TAVRIN"}));

  host.start_watcher();
  ASSERT_TRUE(pump_until([&] { return item->registered(); }));
  // Exactly one registration, made under the item's bus name.
  EXPECT_EQ(host.registrations, std::vector<std::string>{item->bus_name()});

  // A panel that restarts: the item registers again with the new watcher.
  host.stop_watcher();
  // The item has to notice the loss before the new watcher comes; otherwise the test could not
  // tell a new registration from the old state.
  ASSERT_TRUE(pump_until([&] { return !item->registered(); }));
  host.start_watcher();
  // The list is not cleared by stop_watcher(), so the second registration makes it two long.
  ASSERT_TRUE(pump_until([&] { return host.registrations.size() == 2; }));
  EXPECT_EQ(host.registrations.back(), item->bus_name());
}

TEST_F(StatusNotifierTest, PropertiesTellTheHostHowToShowTheItem) {
  struct Case {
    const char* property;
    std::string expected;  // the value printed by GLib
  };
  // The last two rows split the icon's path: ".../icons/32x32.png" becomes the name '32x32' and
  // the folder ".../icons".
  const Case cases[] = {
      {"Id", "'quillet-tray'"},
      {"Title", "'TAVRIN'"},
      {"Category", "'ApplicationStatus'"},
      {"Status", "'Active'"},
      // A left click is Activate: the item is not a menu only.
      {"ItemIsMenu", "false"},
      {"Menu", "objectpath '/MenuBar'"},
      {"IconName", "'32x32'"},
      {"IconThemePath", "'" + std::string(QUILLET_SOURCE_DIR) + "/icons'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    GVariant* value = host.property(item->bus_name(), c.property);
    ASSERT_NE(value, nullptr);
    // Printed with type annotations, which is why the menu's path reads "objectpath '/MenuBar'"
    // while texts are only quoted.
    gchar* text = g_variant_print(value, TRUE);
    EXPECT_EQ(text, c.expected);
    g_free(text);
    g_variant_unref(value);
  }
  // The icon is also sent as pixels for hosts that do not read files: 32×32 ARGB.
  GVariant* pixmap = host.property(item->bus_name(), "IconPixmap");
  ASSERT_NE(pixmap, nullptr);
  // The property is a list of sizes, and the item sends only the one it was given.
  ASSERT_EQ(g_variant_n_children(pixmap), 1u);
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmap, 0, "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  // Four bytes for each pixel: 32 × 32 × 4 = 4096.
  EXPECT_EQ(g_variant_n_children(bytes), 32u * 32u * 4u);
  g_variant_unref(bytes);
  g_variant_unref(pixmap);
}

TEST_F(StatusNotifierTest, TheTooltipIsTheToolTipPropertyAndChangesAreAnnounced) {
  auto title = [&] {
    GVariant* tip = host.property(item->bus_name(), "ToolTip");
    std::string out;
    if (tip) {
      const gchar* text = nullptr;
      // Of the four members of the tooltip, an icon name, pixmaps, a title and a text, index 2 is
      // the title. It is borrowed from the variant, so it is copied before the variant is
      // released.
      g_variant_get_child(tip, 2, "&s", &text);
      out = text;
      g_variant_unref(tip);
    }
    return out;
  };
  EXPECT_EQ(title(), "TAVRIN");

  // The subscription has to be in place before the change, or the signal could pass unseen.
  int announced = host.count_signals("org.kde.StatusNotifierItem", "NewToolTip");
  item->set_tooltip("TAVRIN \u2014 focusing");
  EXPECT_TRUE(pump_until([&] { return host.signals_seen() == announced + 1; }));
  // The host is only told that something changed, so the new text must come from reading the
  // property again.
  EXPECT_EQ(title(), "TAVRIN \u2014 focusing");
}

TEST_F(StatusNotifierTest, ClicksReachTheHandlers) {
  // The item's methods: a left click shows the main window, the others are the host's business.
  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
    // The two numbers are the screen position of the click. The call comes back once the item has
    // answered.
    GVariant* reply = host.call(item->bus_name(), StatusNotifierItem::kItemPath,
                                "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 5, 7));
    if (reply) g_variant_unref(reply);
  }
  // Checked without waiting: each event must have reached the handler by the time its call was
  // answered.
  ASSERT_EQ(icon_events.size(), 3u);
  // In the order of the methods above: Activate is left, SecondaryActivate is middle, ContextMenu
  // is right.
  const TrayIconEvent::Button buttons[] = {
      TrayIconEvent::Button::Left, TrayIconEvent::Button::Middle, TrayIconEvent::Button::Right};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(icon_events[i].kind, TrayIconEvent::Kind::Click);
    EXPECT_EQ(icon_events[i].button, buttons[i]);
    EXPECT_EQ(icon_events[i].state, TrayIconEvent::ButtonState::Up);
  }

  // Menu items, also inside the submenu, report their own ids.
  ASSERT_TRUE(pump_until([&] { return !labels().empty(); }));
  host.click(item->bus_name(), id_of("Quit TAVRIN"));
  host.click(item->bus_name(), id_of(">1 hour"));
  // Unlike the icon's events these are waited for, as the answer to a menu event does not have to
  // mean that the handler has run.
  EXPECT_TRUE(pump_until([&] { return menu_clicks.size() == 2; }));
  EXPECT_EQ(menu_clicks, (std::vector<std::string>{"quit", "snooze:1h"}));
}

TEST_F(StatusNotifierTest, AReplacedMenuIsWhatTheHostReads) {
  // Waits for the first menu, so that the change below replaces a menu the host could already
  // read.
  ASSERT_TRUE(pump_until([&] { return !labels().empty(); }));
  shell::TrayMenu menu;
  menu.entries.push_back(shell::TrayMenuItem{"show", "Show TAVRIN", true});
  menu.entries.push_back(
      shell::TrayMenuItem{"restart-update", "Update ready after your session", false});
  menu.entries.push_back(shell::TraySeparator{});
  menu.entries.push_back(shell::TrayMenuItem{"quit", "Quit TAVRIN", true});
  item->set_menu(menu);
  // The first menu gives seven lines and the new one four, so this length can only be the
  // replacement.
  ASSERT_TRUE(pump_until([&] { return labels().size() == 4; }));
  auto lines = host.menu(item->bus_name());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Show TAVRIN", "Update ready after your session",
                                                "-", "Quit TAVRIN"}));
  EXPECT_FALSE(lines[1].enabled);
  EXPECT_TRUE(lines[3].enabled);
  host.click(item->bus_name(), id_of("Quit TAVRIN"));
  // The list must equal the single id, so a click reported twice, or under an id from the old
  // menu, would fail.
  EXPECT_TRUE(pump_until([&] { return menu_clicks == std::vector<std::string>{"quit"}; }));
}

TEST(TrayIconFile, OneFileInTheCacheFolderIsReused) {
  fakes::TempDir dir;
  // None of these nested folders exist yet, so the first call has to make them.
  std::string folder = (dir.path() / "cache" / "app.tavrinapp.desktop" / "tray").string();
  auto first = platform::linux_desktop::cached_file(folder, "tavrin.png", "icon bytes");
  ASSERT_TRUE(first.ok()) << first.error().text;
  // The write time is the witness for reuse: the same path and content alone would not show
  // whether the file had been written again.
  auto written_at = std::filesystem::last_write_time(first.value());

  auto again = platform::linux_desktop::cached_file(folder, "tavrin.png", "icon bytes");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(std::filesystem::last_write_time(again.value()), written_at) << "rewritten";

  // A new build's icon replaces the old one in place.
  auto changed = platform::linux_desktop::cached_file(folder, "tavrin.png", "new icon");
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed.value(), first.value());
  std::ifstream in(changed.value());
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "new icon");
  // One entry in the folder means that neither an older icon nor a temporary file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator{}),
            1);
}

// What another process may plant under the icon's name: nothing is written through a link or
// waited on, and the icon file the hosts read is this user's own regular file again.
TEST(TrayIconFile, PlantedFilesAreReplacedNeverFollowed) {
  for (fakes::Plant what :
       {fakes::Plant::Link, fakes::Plant::Fifo, fakes::Plant::Endless, fakes::Plant::OtherOwner}) {
    SCOPED_TRACE(fakes::plant_name(what));
    // A new folder for each kind, so what one round planted cannot affect the next.
    fakes::TempDir dir;
    std::string folder = (dir.path() / "tray").string();
    std::filesystem::create_directories(folder);
    // Lies outside the icon folder and shows by its content whether anything was written through
    // the planted file.
    std::ofstream(dir.path() / "victim") << "untouched";
    const auto icon = std::filesystem::path(folder) / "tavrin.png";
    // Some kinds may need rights this user lacks. The loop goes on with the next kind, since a
    // gtest skip would end the whole test.
    if (!fakes::plant(what, icon, dir.path() / "victim", "icon bytes")) {
      std::printf("skipped: %s cannot be planted by this user\n", fakes::plant_name(what));
      continue;
    }
    auto file = platform::linux_desktop::cached_file(folder, "tavrin.png", "icon bytes");
    ASSERT_TRUE(file.ok()) << file.error().text;
    EXPECT_EQ(fakes::read_text(icon), "icon bytes");
    // Only the owner may read and write the new file, whatever permissions the planted one had.
    EXPECT_EQ(fakes::mode_of(icon), 0600);
    EXPECT_EQ(fakes::read_text(dir.path() / "victim"), "untouched");
  }
}

}  // namespace
