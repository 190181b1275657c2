// The GTK backend's tray: our StatusNotifierItem with the product's icon, its menu and tooltip
// changed on the loop whatever thread asks.

#include <cstdio>

#include "shell/gtk/gtk_app.h"

namespace shell::gtk {

Status GtkTray::set_menu(TrayMenu new_menu) {
  return app_.on_loop([this, menu = std::move(new_menu)]() -> Status {
    if (item) item->set_menu(menu);
    return {};
  });
}

Status GtkTray::set_tooltip(std::string text) {
  return app_.on_loop([this, text = std::move(text)]() -> Status {
    if (item) item->set_tooltip(text);
    return {};
  });
}

quillet::Result<std::shared_ptr<TrayIcon>> GtkApp::create_tray(TrayOptions options) {
  auto tray = std::make_shared<GtkTray>(*this, options.id);
  platform::linux_desktop::StatusNotifierOptions sni;
  sni.id = options.id;
  sni.title =
      spec_.config.windows.empty() ? spec_.config.product_name : spec_.config.windows.front().title;
  sni.tooltip = options.tooltip;
  sni.menu = std::move(options.menu);
  sni.on_menu = std::move(options.on_menu);
  sni.on_icon = std::move(options.on_icon);
  if (std::string_view icon = embedded_icon_png(); options.use_default_icon && !icon.empty()) {
    // Hosts read the icon from a file: one in the user's cache folder, reused by every start.
    std::string folder =
        std::string(g_get_user_cache_dir()) + "/" + spec_.config.identifier + "/tray";
    auto file = platform::linux_desktop::cached_file(folder, "tavrin.png", icon);
    if (file.ok()) {
      sni.icon_file = file.value();
    } else {
      std::fprintf(stderr, "warning: the tray icon file: %s\n", file.error().text.c_str());
    }
  }
  auto item = platform::linux_desktop::StatusNotifierItem::create(std::move(sni));
  if (!item.ok()) return quillet::fail(item.error());
  tray->item = std::move(item.value());
  {
    std::lock_guard lock(windows_mutex_);
    tray_ = tray;
  }
  return std::shared_ptr<TrayIcon>(tray);
}

std::shared_ptr<TrayIcon> GtkApp::tray_by_id(std::string_view id) {
  std::lock_guard lock(windows_mutex_);
  if (tray_ && tray_->id() == id) return tray_;
  return nullptr;
}

}  // namespace shell::gtk
