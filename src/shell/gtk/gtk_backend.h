#pragma once
// The GTK 3 + WebKitGTK backend of the shell: one GtkWindow with one WebKitWebView per configured
// window, the asset scheme, the page bridge, the tray (libayatana-appindicator) and the loop.

#include <memory>
#include <string>

#include "shell/app.h"

namespace shell::gtk {

struct BackendOptions {
  // Lets WebKitWebDriver control the web views.
  bool automation = false;
  // Folder of the web views' persistent data (local storage).
  std::string data_dir;
};

std::unique_ptr<Backend> make_backend(BackendOptions options);

// The URI scheme the pages are served under, and the app's origin.
inline constexpr const char* kScheme = "tavrin";
inline constexpr const char* kOriginHost = "localhost";

}  // namespace shell::gtk
