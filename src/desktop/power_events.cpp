#include "desktop/power_events.h"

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

void emit_power_event(shell::App& app, PowerEventKind kind, std::uint64_t at_ms) {
  (void)app.emit_to("main", "power://event",
                    Json{{"kind", power_kind_name(kind)}, {"atMs", at_ms}});
}

std::optional<PowerEventKind> PowerSignalMapper::map(const platform::SessionSignal& signal) {
  using Kind = platform::SessionSignal::Kind;
  auto lock_state = [&](bool locked) -> std::optional<PowerEventKind> {
    if (locked_ == locked) return std::nullopt;
    locked_ = locked;
    return locked ? PowerEventKind::Lock : PowerEventKind::Unlock;
  };
  switch (signal.kind) {
    case Kind::Lock: return lock_state(true);
    case Kind::Unlock: return lock_state(false);
    case Kind::LockedHint: return lock_state(signal.value);
    case Kind::PrepareForSleep:
      return signal.value ? PowerEventKind::Suspend : PowerEventKind::Resume;
    case Kind::Other: return std::nullopt;
  }
  return std::nullopt;
}

std::uint64_t power_event_time(const Clock& clock) {
  std::int64_t ms = clock.wall_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void power_monitor_thread(shell::App& app) {
  platform::Services& services = app.platform();
  if (!services.session) return;
  PowerSignalMapper mapper;  // touched only on this thread
  (void)services.session->run([&](const platform::SessionSignal& signal) {
    if (auto kind = mapper.map(signal))
      emit_power_event(app, *kind, power_event_time(*services.clock));
  });
}

}  // namespace quillet
