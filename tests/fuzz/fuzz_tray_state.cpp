// Feeds arbitrary bytes, read as JSON, to the TrayState decoder and checks what must hold for
// every input: an accepted state reads back the same from its own object and array forms, and a
// refusal's text stays short whatever the input echoed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/tray_state.h"
#include "fuzz/fuzz_target.h"

namespace {

using quillet::Json;
using quillet::TrayState;

Json title_json(const TrayState& s) {
  return s.mission_title ? Json(*s.mission_title) : Json();
}

void reads_back(const TrayState& s) {
  std::string session(quillet::tray_session_name(s.session));
  Json object{{"session", session},
              {"hasMission", s.has_mission},
              {"reflectionDue", s.reflection_due},
              {"missionTitle", title_json(s)},
              {"snoozed", s.snoozed},
              {"clickThrough", s.click_through}};
  Json array{session, s.has_mission, s.reflection_due, title_json(s), s.snoozed, s.click_through};
  for (const Json& form : {object, array}) {
    auto again = quillet::decode_tray_state(form, {});
    if (!again.ok() || !(again.value() == s)) std::abort();
  }
}

}  // namespace

QUILLET_FUZZ_TARGET(fuzz_tray_state) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = quillet::parse_json_strict(text);
  if (!parsed.ok()) return 0;
  auto state = quillet::decode_tray_state(parsed.value().value, parsed.value().duplicate_keys);
  if (state.ok()) {
    if (!parsed.value().value.is_object() && !parsed.value().value.is_array()) std::abort();
    reads_back(state.value());
  } else if (state.error().text.size() > 512) {
    std::abort();
  }
  return 0;
}
