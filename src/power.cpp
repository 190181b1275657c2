/*
 * Turns a power event into a JSON message for the main window.
 */
#include "power.h"

namespace quillet {

std::string_view power_kind_name(PowerEventKind kind) {
  switch (kind) {
    case PowerEventKind::Lock: return "lock";
    case PowerEventKind::Unlock: return "unlock";
    case PowerEventKind::Suspend: return "suspend";
    case PowerEventKind::Resume: return "resume";
  }
  return "lock";
}

// A negative time is sent as 0, and the result of emit_to is dropped.
void emit_power_event(shell::App& app, PowerEventKind kind, std::int64_t at_ms) {
  (void)app.emit_to("main", "power://event",
                    Json{{"kind", power_kind_name(kind)}, {"atMs", at_ms < 0 ? 0 : at_ms}});
}

}  // namespace quillet
