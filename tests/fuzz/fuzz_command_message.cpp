// Feeds arbitrary bytes to the command gate as a page's message, from either window, and checks
// what must hold for every input: exactly one answer, an error text that stays short whatever
// was echoed, no host-only event sent by a page, and the decoders' refusals for what they refuse.
// The host commands' own argument decoders are the ones of the command table: booleans, texts
// and the tray state.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "desktop/tray_state.h"
#include "fuzz/fuzz_target.h"
#include "shell/args.h"
#include "shell/router.h"

namespace {

using quillet::Json;

// The longest error text any message may bring back: the fixed words around a few cut echoes.
constexpr std::size_t kMaxErrorText = 1024;

shell::AppConfig load_config() {
  std::ifstream in(std::string(QUILLET_SOURCE_DIR) + "/config/tavrin.conf.json");
  std::stringstream text;
  text << in.rdbuf();
  auto config = shell::parse_app_config(text.str());
  if (!config.ok()) std::abort();
  return config.value();
}

// Just enough of an application for the router: the real grants, two windows that exist, emits
// that are checked and dropped.
class GateApp final : public shell::App {
 public:
  GateApp() : config_(load_config()), runtime_(shell::make_inline_runtime()) {}
  const shell::AppConfig& config() const override { return config_; }
  platform::Services& platform() override { std::abort(); }
  shell::Runtime& runtime() override { return *runtime_; }
  quillet::Status emit(std::string_view event, const Json&) override { return sent(event); }
  quillet::Status emit_to(std::string_view label, std::string_view event, const Json&) override {
    if (label != "main" && label != "zuki") return quillet::fail_text("no such window");
    return sent(event);
  }
  std::shared_ptr<shell::Window> window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  void post(std::function<void()> fn) override { fn(); }
  bool on_loop_thread() const override { return true; }
  quillet::Result<std::shared_ptr<shell::TrayIcon>> create_tray(shell::TrayOptions) override {
    return quillet::fail_text("no tray");
  }
  std::shared_ptr<shell::TrayIcon> tray_by_id(std::string_view) override { return nullptr; }

 private:
  quillet::Status sent(std::string_view event) {
    if (!config_.page_may_emit(event)) std::abort();  // a host-only event got through
    return {};
  }
  shell::AppConfig config_;
  std::unique_ptr<shell::Runtime> runtime_;
};

// The host commands' argument decoding, as the command table does it; the bodies do not run.
bool decode_only(shell::App&, shell::Invocation& inv) {
  shell::Args args(inv);
  const std::string& cmd = inv.command;
  auto answer = [&](const quillet::Status& st) {
    if (st.ok()) {
      inv.responder.resolve(Json());
    } else {
      inv.responder.reject(st.error().text);
    }
  };
  if (cmd == "set_zuki_visible" || cmd == "set_zuki_suppressed" ||
      cmd == "set_zuki_always_on_top" || cmd == "set_companion_shortcut") {
    const char* key = cmd == "set_zuki_visible"         ? "visible"
                      : cmd == "set_zuki_suppressed"    ? "suppressed"
                      : cmd == "set_zuki_always_on_top" ? "onTop"
                                                        : "enabled";
    auto value = args.boolean(key);
    answer(value.ok() ? quillet::Status{} : quillet::fail(value.error()));
    return true;
  }
  if (cmd == "show_nudge_toast" || cmd == "backup_active_database") {
    auto value = args.text(cmd == "show_nudge_toast" ? "kind" : "label");
    answer(value.ok() ? quillet::Status{} : quillet::fail(value.error()));
    return true;
  }
  if (cmd == "update_tray") {
    auto raw = args.value("state");
    if (!raw.ok()) {
      answer(quillet::fail(raw.error()));
      return true;
    }
    std::vector<std::string> dups;
    for (const auto& d : inv.duplicate_keys) {
      if (d.rfind("/state/", 0) == 0) dups.push_back(d.substr(6));
    }
    auto state = quillet::decode_tray_state(raw.value(), dups);
    answer(state.ok() ? quillet::Status{}
                      : quillet::fail_text(args.error("state", state.error().text)));
    return true;
  }
  inv.responder.resolve(Json());
  return true;
}

}  // namespace

QUILLET_FUZZ_TARGET(fuzz_command_message) {
  static GateApp app;
  static shell::Router router(app, decode_only);
  std::string_view message(reinterpret_cast<const char*>(data), size);
  for (const char* window : {"main", "zuki"}) {
    int answers = 0;
    std::string error;
    router.handle(window, message, shell::Responder([&](bool ok, Json value, quillet::ErrorCode) {
                    ++answers;
                    if (!ok) error = value.get<std::string>();
                  }));
    if (answers != 1) std::abort();
    if (error.size() > kMaxErrorText) std::abort();
  }
  return 0;
}
