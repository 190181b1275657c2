#include "desktop/power_events.h"

#include "desktop/desktop_state.h"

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
  auto event = [&](bool locked) {
    locked_ = locked;
    return locked ? PowerEventKind::Lock : PowerEventKind::Unlock;
  };
  switch (signal.kind) {
    case Kind::Lock: return event(true);
    case Kind::Unlock: return event(false);
    case Kind::ScreenSaver: return event(signal.value);
    case Kind::LockedHint:
      if (locked_ == signal.value) return std::nullopt;
      return event(signal.value);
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
    auto kind = mapper.map(signal);
    if (!kind) return;
    std::uint64_t at = power_event_time(*services.clock);
    // Kept before the event goes out, so a page that asks meanwhile hears the same lock.
    if (*kind == PowerEventKind::Lock || *kind == PowerEventKind::Unlock)
      record_session_lock(app, *kind == PowerEventKind::Lock, at);
    emit_power_event(app, *kind, at);
  });
}

}  // namespace quillet
