#pragma once
// The tray icon on Linux desktops: our own StatusNotifierItem on the session bus, with its menu
// exported by libdbusmenu-glib. A tray host (the desktop's panel) finds it through the
// StatusNotifierWatcher; a left click arrives as Activate and the tooltip is the ToolTip
// property. Until a watcher is on the bus the item stays exported and registers as soon as one
// appears; meanwhile a desktop with only an XEmbed system tray gets a GtkStatusIcon instead.
//
// Thread: event loop (the GLib main context it was created on), for every member.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/tray_menu.h"
#include "util/result.h"

namespace platform::linux_desktop {

struct StatusNotifierOptions {
  std::string id;       // the item's Id, e.g. "quillet-tray"
  std::string title;    // the application's name, shown by hosts that list items
  std::string tooltip;  // the ToolTip's title text
  // A PNG file; empty: the host's generic application icon.
  std::string icon_file;
  shell::TrayMenu menu;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const shell::TrayIconEvent&)> on_icon;
  // Offer a GtkStatusIcon while no watcher is on the bus (needs an open GTK display).
  bool xembed_fallback = true;
};

class StatusNotifierItem {
 public:
  static quillet::Result<std::unique_ptr<StatusNotifierItem>> create(StatusNotifierOptions options);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Replaces the whole menu; hosts hear LayoutUpdated.
  void set_menu(const shell::TrayMenu& menu);
  // Replaces the tooltip; hosts hear NewToolTip.
  void set_tooltip(std::string_view tooltip);

  // The well-known name the item owns on the bus ("org.kde.StatusNotifierItem-<pid>-<n>").
  const std::string& bus_name() const;
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";
  // Whether a StatusNotifierWatcher has accepted the item.
  bool registered() const;

  struct Impl;

 private:
  explicit StatusNotifierItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Writes `bytes` to <folder>/<name> unless that file already holds them, through a temporary
// file and a rename, and answers the file's path. The tray's icon lives in the user's cache
// folder this way: one file, reused by every start.
quillet::Result<std::string> cached_file(const std::string& folder, const std::string& name,
                                         std::string_view bytes);

}  // namespace platform::linux_desktop
