#pragma once
// The application configuration compiled into the executable: identity, the two windows, the
// content policy, the command grants per window and the service settings.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace shell {

struct WindowConfig {
  std::string label;
  std::string page;  // asset path, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focused = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  // RGBA; none means the toolkit's default (or fully transparent for transparent windows).
  std::optional<std::array<unsigned char, 4>> background;
};

struct AppConfig {
  std::string product_name;
  std::string identifier;
  std::string version;
  std::string description;
  std::string package_name;
  std::vector<WindowConfig> windows;
  std::vector<std::pair<std::string, std::string>> content_policy;  // directive → sources, in order
  // Command (host command or shell operation) → window labels that may invoke it.
  std::map<std::string, std::set<std::string>, std::less<>> grants;
  // The events a page may send with event:emit and event:emit_to. Every other name is the host's
  // own (quit request, authentication state, desktop signals…) and is refused from a page.
  std::set<std::string, std::less<>> page_events;
  quillet::Json plugins = quillet::Json::object();  // service settings by service name

  std::string content_policy_text() const;
  const WindowConfig* window(std::string_view label) const;
  bool is_granted(std::string_view command, std::string_view label) const;
  bool has_grant_entry(std::string_view command) const;
  bool page_may_emit(std::string_view event) const { return page_events.count(event) > 0; }
};

// Parses the configuration document (config/tavrin.conf.json). Any malformed part fails.
quillet::Result<AppConfig> parse_app_config(std::string_view json_text);

// Semantic version: major.minor.patch with optional pre-release; build metadata ignored.
struct SemVer {
  unsigned long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  static std::optional<SemVer> parse(std::string_view text);
  friend int compare(const SemVer& a, const SemVer& b);
};

}  // namespace shell
