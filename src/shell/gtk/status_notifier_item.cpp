/*
 * Shows an application's tray icon by exporting an object on the session bus for a tray host to
 * read, with its menu served through libdbusmenu, and, where the options allow it, a GTK status
 * icon for as long as no watcher is on the bus. create() loads the icon, exports object and menu,
 * then requests a bus name and watches for the watcher; registration goes out once both have been
 * reported. Those reports, the host's calls and the GTK signals arrive through the GLib main loop,
 * so nothing moves until it runs. Clicks and menu choices from either route end in the same two
 * callbacks in the options, which also hold the current menu and tooltip. A separate helper keeps
 * a file with given bytes in a private folder.
 */
#include "shell/gtk/status_notifier_item.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "util/atomic_file.h"

namespace platform::linux_desktop {

using quillet::fail_text;
using quillet::Result;
using quillet::Status;

namespace {

// Serves as both the bus name that is watched and the interface name of the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls and property reads against this description, so a property added
// here also needs a branch in Impl::property() that returns exactly the declared type. All
// properties are read-only, which is why the vtable in create() has no setter.
constexpr const char* kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Numbers the items of this process, so that two icons made by it never ask for the same bus name.
std::atomic<int> g_item_count{0};

// The key under which a menu item keeps our id.
constexpr const char* kIdKey = "quillet-id";

}  // namespace

// The GDBus, libdbusmenu and GTK callbacks hold this object's bare address as their data. It
// therefore has to stay at one place on the heap: moving the unique_ptr that owns it is fine,
// moving or copying the struct itself would leave the callbacks pointing elsewhere.
struct StatusNotifierItem::Impl {
  // The current state, not just the starting one: set_menu() and set_tooltip() write here first,
  // and properties and the fallback are built from it when they are needed.
  StatusNotifierOptions options;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  // For this and the two ids below, zero means not acquired, which lets the destructor clean up
  // after a create() that stopped halfway.
  guint object_id = 0;
  guint name_id = 0;
  guint watch_id = 0;
  // Stays empty when there is no session bus.
  std::string bus_name;
  // Registration needs this and watcher_present together; the two become true in either order.
  bool name_owned = false;
  bool watcher_present = false;
  // True only after the watcher has answered the registration call, and false again once the
  // watcher leaves the bus.
  bool registered = false;
  // Null without a session bus; set_menu() tests for that.
  DbusmenuServer* menu_server = nullptr;
  // Created the first time the fallback is needed, then kept and only shown or hidden as watchers
  // come and go.
  GtkStatusIcon* status_icon = nullptr;
  GtkWidget* fallback_menu = nullptr;
  std::string icon_dir, icon_name;
  int pixmap_width = 0, pixmap_height = 0;
  std::vector<guchar> pixmap;  // ARGB32 in network byte order, as hosts expect
  // Ends a registration call that is still waiting for its answer when the item is destroyed.
  GCancellable* cancellable = g_cancellable_new();

  ~Impl() {
    // Cancelling comes first, so that a pending registration finishes as cancelled and
    // on_registered() leaves the freed object alone. Watch, name and object go next because they
    // call back into this struct, and the connection is released after them since unregistering
    // the object still uses it.
    g_cancellable_cancel(cancellable);
    if (watch_id) g_bus_unwatch_name(watch_id);
    if (name_id) g_bus_unown_name(name_id);
    if (object_id) g_dbus_connection_unregister_object(connection, object_id);
    if (menu_server) g_object_unref(menu_server);
    if (fallback_menu) gtk_widget_destroy(fallback_menu);
    if (status_icon) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_visible(status_icon, FALSE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_object_unref(status_icon);
    }
    if (node) g_dbus_node_info_unref(node);
    if (connection) g_object_unref(connection);
    g_object_unref(cancellable);
  }

  // Fills in both forms of the icon a host may use: a name with the folder to find it in, and the
  // raw pixels. For "/run/app/tray.png" the folder is "/run/app" and the name "tray". If the image
  // cannot be read, the name and folder remain and the pixmap stays empty.
  void load_icon() {
    if (options.icon_file.empty()) return;
    std::filesystem::path path(options.icon_file);
    icon_dir = path.parent_path().string();
    icon_name = path.stem().string();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(options.icon_file.c_str(), nullptr);
    if (!pixbuf) return;
    // From here each pixel has four bytes. An image without alpha gets a fully opaque channel; one
    // that has it gains a second reference instead, so both cases are released by the same two
    // unrefs below.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf)
                          ? g_object_ref(pixbuf)
                          : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    pixmap_width = gdk_pixbuf_get_width(rgba);
    pixmap_height = gdk_pixbuf_get_height(rgba);
    int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    pixmap.reserve(static_cast<std::size_t>(pixmap_width) * pixmap_height * 4);
    for (int y = 0; y < pixmap_height; ++y) {
      for (int x = 0; x < pixmap_width; ++x) {
        // Rows may be padded, so the row step is the stride and not the width times four: with a
        // stride of 96, pixel x = 2 of row y = 1 starts at byte 96 + 8 = 104.
        const guchar* p = pixels + y * stride + x * 4;
        // GdkPixbuf stores R, G, B, A and the host wants A, R, G, B: the bytes 10, 20, 30, 255 are
        // stored as 255, 10, 20, 30.
        pixmap.insert(pixmap.end(), {p[3], p[0], p[1], p[2]});
      }
    }
    g_object_unref(rgba);
    g_object_unref(pixbuf);
  }

  // The list holds one picture, or none when no icon was loaded; an empty list is a valid value of
  // the type, so readers need no special case. The bytes are copied into the variant, which does
  // not depend on the vector afterwards.
  GVariant* pixmap_variant() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (!pixmap.empty()) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.data(), pixmap.size(),
                                                  sizeof(guchar));
      g_variant_builder_add(&list, "(ii@ay)", pixmap_width, pixmap_height, bytes);
    }
    return g_variant_builder_end(&list);
  }

  // Builds the value afresh at each read, so a host sees the latest options. The result is a
  // floating reference that GDBus takes over; null means the name is unknown, and
  // on_get_property() turns it into a D-Bus error.
  GVariant* property(const char* name) const {
    std::string_view n(name);
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(options.id.c_str());
    if (n == "Title") return g_variant_new_string(options.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconThemePath") return g_variant_new_string(icon_dir.c_str());
    if (n == "IconName") {
      return g_variant_new_string(icon_name.empty() ? "application-x-executable"
                                                    : icon_name.c_str());
    }
    if (n == "IconPixmap") return pixmap_variant();
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") {
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    }
    if (n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (n == "ToolTip") {
      // The four parts are icon name, icon pixels, title and description. Our text goes in as the
      // title and the description is left empty.
      return g_variant_new("(s@a(iiay)ss)", icon_name.c_str(), pixmap_variant(),
                           options.tooltip.c_str(), "");
    }
    // Not a menu only: a left click is Activate and the host opens the menu on a right click.
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  // The signal carries no value; it tells the host to read the property again. The option must
  // therefore be changed before this is called. Without a session bus it does nothing.
  void emit_signal(const char* name) {
    if (!connection) return;
    g_dbus_connection_emit_signal(connection, nullptr, kItemPath, kItemInterface, name, nullptr,
                                  nullptr);
  }

  // Both routes report a click as one event with the button up; no separate press event is sent.
  void click(shell::TrayIconEvent::Button button) {
    if (options.on_icon) {
      options.on_icon(
          {shell::TrayIconEvent::Kind::Click, button, shell::TrayIconEvent::ButtonState::Up});
    }
  }

  // ---- the menu, exported with libdbusmenu --------------------------------------------------

  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    // The id was copied onto the item by make_item(), so a choice is reported by id and not by
    // position in the menu.
    auto* self = static_cast<Impl*>(data);
    auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
    if (id && self->options.on_menu) self->options.on_menu(id);
  }

  DbusmenuMenuitem* make_item(const shell::TrayMenuItem& item) {
    DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
    dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
    // The item owns this copy of the id and frees it when it goes, so the caller's menu need not
    // outlive the call.
    g_object_set_data_full(G_OBJECT(mi), kIdKey, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                     this);
    return mi;
  }

  // Returns a root the caller owns. Each append takes its own reference to the child, so the local
  // one is dropped right after it. Submenus hold plain items only, which makes the tree at most
  // two levels below the root.
  DbusmenuMenuitem* build_menu(const shell::TrayMenu& menu) {
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const auto& entry : menu.entries) {
      DbusmenuMenuitem* mi = nullptr;
      if (auto* item = std::get_if<shell::TrayMenuItem>(&entry)) {
        mi = make_item(*item);
      } else if (auto* sub = std::get_if<shell::TraySubmenu>(&entry)) {
        mi = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, sub->text.c_str());
        dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, sub->enabled);
        // Tells the host to draw this entry as a submenu.
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        for (const auto& child : sub->items) {
          DbusmenuMenuitem* c = make_item(child);
          dbusmenu_menuitem_child_append(mi, c);
          g_object_unref(c);
        }
      } else {
        mi = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
      }
      dbusmenu_menuitem_child_append(root, mi);
      g_object_unref(mi);
    }
    return root;
  }

  // ---- the XEmbed fallback ------------------------------------------------------------------

  static void on_gtk_item_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
    if (id && self->options.on_menu) self->options.on_menu(id);
  }

  GtkWidget* make_gtk_item(const shell::TrayMenuItem& item) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    g_object_set_data_full(G_OBJECT(widget), kIdKey, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_gtk_item_activate), this);
    return widget;
  }

  // Rebuilds the whole GTK menu from options.menu. It does nothing until the status icon exists; a
  // menu set before then is kept in the options and picked up when update_fallback() creates the
  // icon.
  void build_fallback_menu() {
    if (!status_icon) return;
    if (fallback_menu) gtk_widget_destroy(fallback_menu);
    fallback_menu = gtk_menu_new();
    for (const auto& entry : options.menu.entries) {
      GtkWidget* widget = nullptr;
      if (auto* item = std::get_if<shell::TrayMenuItem>(&entry)) {
        widget = make_gtk_item(*item);
      } else if (auto* sub = std::get_if<shell::TraySubmenu>(&entry)) {
        widget = gtk_menu_item_new_with_label(sub->text.c_str());
        gtk_widget_set_sensitive(widget, sub->enabled);
        GtkWidget* submenu = gtk_menu_new();
        for (const auto& child : sub->items) {
          gtk_menu_shell_append(GTK_MENU_SHELL(submenu), make_gtk_item(child));
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      } else {
        widget = gtk_separator_menu_item_new();
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(fallback_menu), widget);
    }
    gtk_widget_show_all(fallback_menu);
  }

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  static void on_status_activate(GtkStatusIcon*, gpointer data) {
    static_cast<Impl*>(data)->click(shell::TrayIconEvent::Button::Left);
  }

  static void on_status_popup(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The click is reported before the menu is looked at, so if the handler calls set_menu() the
    // pointer tested and shown below is already the rebuilt menu.
    self->click(shell::TrayIconEvent::Button::Right);
    if (self->fallback_menu) {
      gtk_menu_popup(GTK_MENU(self->fallback_menu), nullptr, nullptr, gtk_status_icon_position_menu,
                     icon, button, time);
    }
  }

  // Shown exactly while no watcher is on the bus.
  void update_fallback() {
    // GTK widgets need a display, so without one there is no fallback even if it is enabled.
    if (!options.xembed_fallback || !gdk_display_get_default()) return;
    if (!watcher_present && !status_icon) {
      status_icon = options.icon_file.empty()
                        ? gtk_status_icon_new_from_icon_name("application-x-executable")
                        : gtk_status_icon_new_from_file(options.icon_file.c_str());
      gtk_status_icon_set_title(status_icon, options.title.c_str());
      gtk_status_icon_set_tooltip_text(status_icon, options.tooltip.c_str());
      g_signal_connect(status_icon, "activate", G_CALLBACK(on_status_activate), this);
      g_signal_connect(status_icon, "popup-menu", G_CALLBACK(on_status_popup), this);
      build_fallback_menu();
    }
    // Also runs for an icon made earlier: a returning watcher hides it, and a vanishing one brings
    // the same icon back with its menu and tooltip kept up to date meanwhile.
    if (status_icon) gtk_status_icon_set_visible(status_icon, !watcher_present);
  }

  void fallback_tooltip() {
    if (status_icon) gtk_status_icon_set_tooltip_text(status_icon, options.tooltip.c_str());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS

  // ---- registration with the watcher --------------------------------------------------------

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      // A cancelled call comes from the destructor, so the data pointer may already be dangling
      // here. That is why it is read only on success, further down.
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        std::fprintf(stderr, "warning: the tray host refused the tray icon: %s\n", error->message);
      }
      g_error_free(error);
      return;
    }
    g_variant_unref(reply);
    static_cast<Impl*>(data)->registered = true;
  }

  // Called when the name is acquired and when the watcher appears. Whichever comes first returns
  // here, and the second sends the call. A watcher that restarts appears again, so the item is
  // registered with the new one too.
  void try_register() {
    if (!name_owned || !watcher_present) return;
    g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable, on_registered, this);
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->name_owned = true;
    self->try_register();
  }

  static void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    static_cast<Impl*>(data)->name_owned = false;
    std::fprintf(stderr, "warning: the tray icon's bus name %s is not ours\n", name);
  }

  // The fallback is hidden as soon as the watcher is present, without waiting for it to accept the
  // registration.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->watcher_present = true;
    self->update_fallback();
    self->try_register();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->watcher_present = false;
    self->registered = false;
    self->update_fallback();
  }

  // ---- the item's methods and properties ----------------------------------------------------

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string_view m(method);
    // Answer first: the handler may run a while (windows are shown), the host need not wait.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Scroll, the remaining declared method, is answered like the others and has no further
    // effect. ContextMenu only reports the right click; the menu itself reaches the host through
    // libdbusmenu.
    if (m == "Activate") {
      self->click(shell::TrayIconEvent::Button::Left);
    } else if (m == "SecondaryActivate") {
      self->click(shell::TrayIconEvent::Button::Middle);
    } else if (m == "ContextMenu") {
      self->click(shell::TrayIconEvent::Button::Right);
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError** error, gpointer data) {
    GVariant* v = static_cast<Impl*>(data)->property(name);
    // A null result must come with an error set, since GDBus sends that error as the reply.
    if (!v) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    return v;
  }
};

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StatusNotifierItem::~StatusNotifierItem() = default;

// Fails only if the interface description cannot be parsed or the object cannot be exported. A
// missing session bus still gives a usable item, with an empty bus name and, if enabled, the
// fallback icon. On failure the half-filled Impl releases what it had acquired.
Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    StatusNotifierOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->load_icon();
  GError* error = nullptr;
  // The shared session connection: libdbusmenu exports the menu on it too. Without a session
  // bus no tray host can see us either; that is the case of a desktop without a host.
  impl->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl->connection) {
    std::fprintf(stderr, "warning: no session bus for the tray icon: %s\n", error->message);
    g_error_free(error);
    impl->update_fallback();
    return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
  }

  impl->node = g_dbus_node_info_new_for_xml(kItemXml, &error);
  if (!impl->node) {
    std::string text = std::string("the tray icon's interface: ") + error->message;
    g_error_free(error);
    return fail_text(text);
  }
  static const GDBusInterfaceVTable vtable = {Impl::on_method, Impl::on_get_property, nullptr, {}};
  // The object and the menu are exported before the name is requested, so a host that learns of
  // the name finds both in place.
  impl->object_id = g_dbus_connection_register_object(
      impl->connection, kItemPath, impl->node->interfaces[0], &vtable, impl.get(), nullptr, &error);
  if (!impl->object_id) {
    std::string text = std::string("the tray icon could not be exported: ") + error->message;
    g_error_free(error);
    return fail_text(text);
  }

  impl->menu_server = dbusmenu_server_new(kMenuPath);
  DbusmenuMenuitem* root = impl->build_menu(impl->options.menu);
  dbusmenu_server_set_root(impl->menu_server, root);
  g_object_unref(root);

  // Process 4242 gets "org.kde.StatusNotifierItem-4242-1" for its first icon and a name ending in
  // "-2" for its second.
  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                   std::to_string(++g_item_count);
  // Without queueing, a name that someone else holds is reported through on_name_lost() instead of
  // leaving the item waiting for it.
  impl->name_id = g_bus_own_name_on_connection(
      impl->connection, impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      Impl::on_name_acquired, Impl::on_name_lost, impl.get(), nullptr);
  // The watcher's first report (here or absent) comes from the loop and settles the fallback.
  impl->watch_id = g_bus_watch_name_on_connection(
      impl->connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, Impl::on_watcher_appeared,
      Impl::on_watcher_vanished, impl.get(), nullptr);
  return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
}

// Replaces the menu as a whole on both routes. The options are updated first because the fallback
// menu is built from them, now or when the status icon is first created.
void StatusNotifierItem::set_menu(const shell::TrayMenu& menu) {
  impl_->options.menu = menu;
  if (impl_->menu_server) {
    // The server keeps its own reference to the new root, so ours is released after the handover.
    DbusmenuMenuitem* root = impl_->build_menu(menu);
    dbusmenu_server_set_root(impl_->menu_server, root);
    g_object_unref(root);
  }
  impl_->build_fallback_menu();
}

void StatusNotifierItem::set_tooltip(std::string_view tooltip) {
  impl_->options.tooltip = std::string(tooltip);
  impl_->emit_signal("NewToolTip");
  impl_->fallback_tooltip();
}

const std::string& StatusNotifierItem::bus_name() const {
  return impl_->bus_name;
}

bool StatusNotifierItem::registered() const {
  return impl_->registered;
}

// Returns the path of a file in the folder that holds exactly these bytes. A file that already
// matches is left untouched; otherwise the new content is written beside it and renamed over it,
// so a reader never meets a half-written file under the final name.
Result<std::string> cached_file(const std::string& folder, const std::string& name,
                                std::string_view bytes) {
  if (Status st = quillet::files::make_private_dirs(folder); !st.ok()) {
    return fail_text("cannot create " + folder + ": " + st.error().text);
  }
  std::filesystem::path path = std::filesystem::path(folder) / name;
  // Read only as this user's regular file of the icon's size: a link, a FIFO or anything larger
  // under the name is replaced, never followed or waited on.
  auto held = quillet::files::read_private_file(path, bytes.size());
  // The size limit only rules out larger files; a shorter one, or one of equal size with other
  // content, fails the comparison and is replaced.
  if (held.ok() && held.value().kind == quillet::files::PrivateFile::Kind::Read &&
      held.value().bytes == bytes) {
    return path.string();
  }
  // A start running beside another writes its own temporary file; the rename is atomic and
  // replaces whatever held the name.
  std::filesystem::path temp = path;
  // The temporary file sits in the same folder so that the rename stays within one file system.
  // For "tray.png" in process 4242 it is "tray.png.tmp-4242".
  temp += ".tmp-" + std::to_string(::getpid());
  quillet::files::FileSystem& files = quillet::files::file_system();
  if (Status st = files.write_file(temp, bytes); !st.ok()) {
    (void)files.remove(temp);
    return fail_text("cannot write " + temp.string() + ": " + st.error().text);
  }
  // Until this succeeds the old file, if there was one, keeps its name; on failure the temporary
  // file is removed and the caller gets the reason.
  if (Status st = files.rename(temp, path, true); !st.ok()) {
    (void)files.remove(temp);
    return fail_text("cannot write " + path.string() + ": " + st.error().text);
  }
  return path.string();
}

}  // namespace platform::linux_desktop
