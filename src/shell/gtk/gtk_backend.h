#pragma once
// The GTK 3 + WebKitGTK backend of the shell: one GtkWindow with one WebKitWebView per configured
// window, the asset scheme, the page bridge, the tray (our StatusNotifierItem) and the loop. Its
// files split it by concept (gtk_app.h lists them); this header is what start-up needs of it.

#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/gtk/drawing_mode.h"

namespace shell::gtk {

struct BackendOptions {
  // Lets WebKitWebDriver control the web views.
  bool automation = false;
  // How every web view draws its page (see shell/gtk/drawing_mode.h).
  DrawingMode drawing = DrawingMode::webkit_default;
};

std::unique_ptr<Backend> make_backend(BackendOptions options);

// A small dialog with `title` and `text` for a start that ends before its windows exist; returns
// once the user closes it (at once without a display).
void show_start_failure(const std::string& title, const std::string& text);

// The URI scheme the pages are served under, and the app's origin.
inline constexpr const char* kScheme = "tavrin";
inline constexpr const char* kOriginHost = "localhost";

}  // namespace shell::gtk
