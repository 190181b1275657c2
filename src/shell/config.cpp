/*
 * Turns the configuration text into an AppConfig and answers the lookups made on it later.
 * parse_app_config stops at the first problem it detects and returns only an error text, so a
 * caller never holds a half-filled configuration. Windows are read before grants because each
 * granted label is checked against them. Named scalar fields go through Reader, and the version
 * must pass SemVer::parse, whose results compare can put in order.
 */
#include "shell/config.h"

#include <algorithm>
#include <charconv>

namespace shell {

using quillet::fail_text;
using quillet::Json;
using quillet::Result;

std::string AppConfig::content_policy_text() const {
  std::string out;
  // Keeps the vector's order and leaves no separator at the end: two pairs give "a x; b y".
  for (const auto& [directive, sources] : content_policy) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += ' ';
    out += sources;
  }
  return out;
}

// The pointer leads into `windows`, so it goes stale once that vector reallocates or the AppConfig
// is destroyed.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

bool AppConfig::is_granted(std::string_view command, std::string_view label) const {
  // The map has a transparent comparator and is searched with the view itself; the label sets have
  // not, hence the string copy. A command without an entry is granted to no window.
  auto it = grants.find(command);
  return it != grants.end() && it->second.count(std::string(label)) > 0;
}

// Also true for a command whose label list is empty, which is_granted refuses for every window.
bool AppConfig::has_grant_entry(std::string_view command) const {
  return grants.find(command) != grants.end();
}

namespace {

// Copies single members of `obj` into typed fields. It holds a reference, so the JSON must outlive
// it.
struct Reader {
  const Json& obj;
  std::string where;
  std::string error;

  // An absent optional key returns true and leaves `out` at its default; false always comes with
  // `error` filled in.
  template <class T>
  bool get(const char* key, T& out, bool required) {
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (required) error = where + ": missing \"" + key + "\"";
      return !required;
    }
    try {
      if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) throw std::invalid_argument("not a boolean");
      } else if constexpr (std::is_same_v<T, int>) {
        // Without this check the JSON library's get<int> would accept 2.5 as 2 and true as 1. The
        // throw lands in the catch below, which adds the place and the key.
        if (!it->is_number_integer()) throw std::invalid_argument("not an integer");
      } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) throw std::invalid_argument("not a string");
      }
      out = it->template get<T>();
    } catch (const std::exception& e) {
      error = where + ": \"" + key + "\" " + e.what();
      return false;
    }
    return true;
  }
};

Result<WindowConfig> parse_window(const Json& j, std::size_t index) {
  if (!j.is_object()) return fail_text("windows[" + std::to_string(index) + "] is not an object");
  WindowConfig w;
  Reader r{j, "windows[" + std::to_string(index) + "]", {}};
  int min_w = 0, min_h = 0;
  // The chain stops at the first failing key, so r.error names that one.
  bool ok = r.get("label", w.label, true) && r.get("page", w.page, true) &&
            r.get("title", w.title, true) && r.get("width", w.width, true) &&
            r.get("height", w.height, true) && r.get("center", w.center, false) &&
            r.get("resizable", w.resizable, false) && r.get("maximizable", w.maximizable, false) &&
            r.get("minimizable", w.minimizable, false) && r.get("closable", w.closable, false) &&
            r.get("focused", w.focused, false) && r.get("focusable", w.focusable, false) &&
            r.get("visible", w.visible, false) && r.get("decorations", w.decorations, false) &&
            r.get("transparent", w.transparent, false) && r.get("shadow", w.shadow, false) &&
            r.get("alwaysOnTop", w.always_on_top, false) &&
            r.get("skipTaskbar", w.skip_taskbar, false) &&
            r.get("dragDropEnabled", w.drag_drop, false);
  // Once minWidth is given, minHeight is required too.
  if (ok && j.contains("minWidth")) {
    ok = r.get("minWidth", min_w, true) && r.get("minHeight", min_h, true);
    w.min_width = min_w;
    w.min_height = min_h;
  }
  if (!ok) return fail_text(r.error);
  if (w.width <= 0 || w.height <= 0) return fail_text(r.where + ": size must be positive");
  if (auto it = j.find("backgroundColor"); it != j.end()) {
    if (!it->is_array() || it->size() != 4) return fail_text(r.where + ": bad backgroundColor");
    std::array<unsigned char, 4> rgba{};
    for (std::size_t i = 0; i < 4; ++i) {
      const Json& c = (*it)[i];
      // Parsed JSON holds only non-negative whole numbers as unsigned, so -1 and 0.5 are refused
      // here.
      if (!c.is_number_unsigned() || c.get<unsigned>() > 255) {
        return fail_text(r.where + ": bad backgroundColor");
      }
      rgba[i] = static_cast<unsigned char>(c.get<unsigned>());
    }
    w.background = rgba;
  }
  return w;
}

}  // namespace

Result<AppConfig> parse_app_config(std::string_view json_text) {
  auto parsed = quillet::parse_json_no_duplicates(json_text);
  if (!parsed.ok()) return fail_text("configuration: " + parsed.error().text);
  const Json& j = parsed.value();
  if (!j.is_object()) return fail_text("configuration: not an object");

  AppConfig c;
  Reader r{j, "configuration", {}};
  if (!(r.get("productName", c.product_name, true) && r.get("identifier", c.identifier, true) &&
        r.get("version", c.version, true) && r.get("description", c.description, false) &&
        r.get("packageName", c.package_name, false))) {
    return fail_text(r.error);
  }
  if (!SemVer::parse(c.version))
    return fail_text("configuration: version is not a semantic version");

  // The const reference keeps the temporary returned by value alive. An absent key reads as an
  // empty list.
  const Json& windows = j.value("windows", Json::array());
  if (!windows.is_array()) return fail_text("configuration: windows is not an array");
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto w = parse_window(windows[i], i);
    if (!w.ok()) return fail_text("configuration: " + w.error().text);
    // Checked before the push, so a label leads to one window at most.
    if (c.window(w.value().label)) return fail_text("configuration: window label given twice");
    c.windows.push_back(std::move(w.value()));
  }

  const Json& csp = j.value("contentSecurityPolicy", Json::array());
  for (const auto& d : csp) {
    if (!d.is_array() || d.size() != 2 || !d[0].is_string() || !d[1].is_string()) {
      return fail_text("configuration: malformed content policy directive");
    }
    c.content_policy.emplace_back(d[0].get<std::string>(), d[1].get<std::string>());
  }

  const Json& grants = j.value("grants", Json::object());
  if (!grants.is_object()) return fail_text("configuration: grants is not an object");
  for (const auto& [command, labels] : grants.items()) {
    if (!labels.is_array()) return fail_text("configuration: grants of " + command);
    // Creates the entry before any label is read, so an empty list still counts for
    // has_grant_entry.
    auto& set = c.grants[command];
    for (const auto& l : labels) {
      if (!l.is_string() || !c.window(l.get<std::string>())) {
        return fail_text("configuration: grant of " + command + " names an unknown window");
      }
      set.insert(l.get<std::string>());
    }
  }

  const Json& events = j.value("pageEvents", Json::array());
  if (!events.is_array()) return fail_text("configuration: pageEvents is not an array");
  for (const auto& e : events) {
    if (!e.is_string() || e.get_ref<const std::string&>().empty()) {
      return fail_text("configuration: pageEvents holds something other than an event name");
    }
    c.page_events.insert(e.get<std::string>());
  }

  if (auto it = j.find("plugins"); it != j.end()) {
    if (!it->is_object()) return fail_text("configuration: plugins is not an object");
    c.plugins = *it;
  }
  return c;
}

// Works from the outside in: cuts off build metadata, splits the pre-release at the first dash,
// then reads three numbers and the pre-release identifiers. "1.2.3-rc.1+b5" gives 1, 2, 3 and
// {"rc", "1"}.
std::optional<SemVer> SemVer::parse(std::string_view text) {
  auto identifier_ok = [](std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char ch) {
      return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
             ch == '-';
    });
  };
  // Build metadata goes first because it may hold dashes: the one in "1.0.0+a-b" must not start a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (;;) {
      auto dot = build.find('.');
      if (!identifier_ok(build.substr(0, dot))) return std::nullopt;
      if (dot == std::string_view::npos) break;
      // After a trailing dot nothing is left, and the next round refuses the empty identifier.
      build = build.substr(dot + 1);
    }
    text = text.substr(0, plus);
  }
  std::string_view core = text, pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  SemVer v;
  unsigned long* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    std::string_view num = i < 2 ? core.substr(0, dot) : core;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    if (num.empty() || (num.size() > 1 && num[0] == '0')) return std::nullopt;
    if (!std::all_of(num.begin(), num.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      return std::nullopt;
    }
    auto res = std::from_chars(num.data(), num.data() + num.size(), *parts[i]);
    // The digits are already checked, so this catches a number too large for unsigned long.
    if (res.ec != std::errc()) return std::nullopt;
    if (i < 2) core = core.substr(dot + 1);
  }
  while (!pre.empty()) {
    auto dot = pre.find('.');
    std::string_view id = pre.substr(0, dot);
    if (!identifier_ok(id)) return std::nullopt;
    bool numeric =
        std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (numeric && id.size() > 1 && id[0] == '0') return std::nullopt;
    v.pre.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre = pre.substr(dot + 1);
    // Needed because the loop would otherwise end quietly on an empty rest and accept "1.0.0-rc.".
    if (pre.empty()) return std::nullopt;
  }
  return v;
}

// Negative, zero or positive as `a` ranks below, level with or above `b`; the first difference
// decides.
int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A version without pre-release ranks above one with it.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool xn = std::all_of(x.begin(), x.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool yn = std::all_of(y.begin(), y.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (xn && yn) {
      // Parsed numeric identifiers have no leading zeros, so the longer one is larger: "9" ranks
      // below "10". Equal lengths compare correctly as text, and no conversion can overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters: "1.0.0-1" comes before "1.0.0-alpha".
      return xn ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list wins: "alpha" ranks below "alpha.1".
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

}  // namespace shell
