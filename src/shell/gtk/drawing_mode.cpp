// The drawing-mode decision and the render-node probe (see drawing_mode.h).

#include "shell/gtk/drawing_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "util/encoding.h"

namespace shell {

DrawingDecision decide_drawing_mode(const char* forced,
                                    const std::function<bool()>& render_node_opens) {
  const std::string_view value = forced ? forced : "";
  if (value == "on") {
    return {DrawingMode::webkit_default,
            std::string(kCompositingVariable) + "=on: WebKit's default"};
  }
  if (value == "off") {
    return {DrawingMode::non_composited,
            std::string(kCompositingVariable) + "=off: drawing without compositing"};
  }
  std::string ignored;
  if (!value.empty() && value != "auto") {
    ignored = std::string(kCompositingVariable) + "=" + quillet::shorten_for_message(value) +
              " is not on, off or auto and is ignored; ";
  }
  if (render_node_opens()) {
    return {DrawingMode::webkit_default, ignored + "a GPU render node opens: WebKit's default"};
  }
  return {DrawingMode::non_composited,
          ignored + "no GPU render node opens: drawing without compositing"};
}

bool render_node_opens(const std::filesystem::path& dri_folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dri_folder, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    // A node the user may not open (no render group, a container without the device) is no GPU
    // for this process.
    int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

}  // namespace shell
