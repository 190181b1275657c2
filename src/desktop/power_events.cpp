/*
 * Turns session signals and clock readings into power events for the main window. On the session
 * monitor's thread a signal goes through the mapper, which drops repeated lock hints; a lock or
 * unlock is then recorded and emitted with the wall time. A suspend or resume goes to report_sleep
 * instead, which steps the sleep watch shared through DesktopState. The desktop polling thread
 * steps the same watch, so one mutex covers the reading, the step and the emits.
 */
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
      // An unset locked_ equals neither true nor false, so the first hint gives a kind. After a
      // Lock request has set it to true, a hint of true stops here and the lock is told once.
      if (locked_ == signal.value) return std::nullopt;
      return event(signal.value);
    case Kind::PrepareForSleep:
      return signal.value ? PowerEventKind::Suspend : PowerEventKind::Resume;
    case Kind::LockedAtStart:
      // State, not an event: the lock began before we listened.
      locked_ = signal.value;
      return std::nullopt;
    case Kind::Other: return std::nullopt;
  }
  return std::nullopt;
}

std::uint64_t power_event_time(const Clock& clock) {
  std::int64_t ms = clock.wall_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void report_sleep(shell::App& app, SleepReport report) {
  const Clock& clock = *app.platform().clock;
  auto state = app.state_of<DesktopState>();
  std::lock_guard lock(state->sleep_mutex);
  // Read only once the lock is held: a thread that read first and then waited could step the watch
  // with clocks older than the ones it already keeps.
  ClockReading now = read_clocks(clock);
  std::vector<PowerNotice> notices;
  switch (report) {
    case SleepReport::SuspendAnnounced: notices = state->sleep.suspend_announced(now); break;
    case SleepReport::ResumeAnnounced: notices = state->sleep.resume_announced(now); break;
    case SleepReport::ClocksRead: notices = state->sleep.clocks_read(now); break;
  }
  for (const PowerNotice& n : notices) emit_power_event(app, n.kind, n.at_ms);
}

void power_monitor_thread(shell::App& app) {
  platform::Services& services = app.platform();
  if (!services.session) return;
  PowerSignalMapper mapper;  // touched only on this thread
  (void)services.session->run([&](const platform::SessionSignal& signal) {
    auto kind = mapper.map(signal);
    // The lock's own time is unknown: it began before this process, so it counts from now.
    if (signal.kind == platform::SessionSignal::Kind::LockedAtStart && signal.value)
      record_session_lock(app, true, power_event_time(*services.clock));
    // The lock found at start maps to no kind, so it has to be recorded above this return.
    if (!kind) return;
    // No time is taken for these two: the watch stamps them, and may date a suspend back to where
    // the sleep began.
    if (*kind == PowerEventKind::Suspend || *kind == PowerEventKind::Resume) {
      report_sleep(app, *kind == PowerEventKind::Suspend ? SleepReport::SuspendAnnounced
                                                         : SleepReport::ResumeAnnounced);
      return;
    }
    std::uint64_t at = power_event_time(*services.clock);
    // Kept before the event goes out, so a page that asks meanwhile hears the same lock.
    record_session_lock(app, *kind == PowerEventKind::Lock, at);
    emit_power_event(app, *kind, at);
  });
}

}  // namespace quillet
