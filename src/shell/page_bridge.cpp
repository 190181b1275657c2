#include "shell/page_bridge.h"

#include "util/json.h"

namespace shell {

namespace {

// It only queues and forwards; ui/shared/host is the one module that uses it. `automation` is
// read-only: no page script can claim to run under automation.
constexpr std::string_view kBridgeScript = R"JS(
(() => {
  if (window.__tavrinBridge) return;
  const handler = window.webkit.messageHandlers.tavrin;
  const bridge = {
    label: %LABEL%,
    onEvent: null,
    queued: [],
    post(text) { return handler.postMessage(String(text)); },
    deliver(name, payloadJson) {
      if (bridge.onEvent) bridge.onEvent(name, payloadJson);
      else bridge.queued.push([name, payloadJson]);
    },
  };
  Object.defineProperty(bridge, 'automation', { value: %AUTOMATION%, enumerable: true, writable: false, configurable: false });
  Object.defineProperty(window, '__tavrinBridge', { value: bridge, writable: false, configurable: false });
})();
)JS";

void replace_one(std::string& text, std::string_view marker, const std::string& value) {
  text.replace(text.find(marker), marker.size(), value);
}

}  // namespace

std::string page_bridge_script(std::string_view label, bool automation) {
  std::string script(kBridgeScript);
  replace_one(script, "%LABEL%", js_string(label));
  replace_one(script, "%AUTOMATION%", automation ? "true" : "false");
  return script;
}

std::string js_string(std::string_view text) {
  using quillet::Json;
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace shell
