#pragma once
// Lock, unlock, suspend and resume, turned into "power://event" for the main window by the
// thread "power-monitor".

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/sleep_watch.h"
#include "platform/services.h"
#include "platform/session_monitor.h"
#include "shell/app.h"
#include "util/clock.h"

namespace quillet {

std::string_view power_kind_name(PowerEventKind kind);

// Emits {"kind", "atMs"} to the window "main"; an emit error is ignored. Thread: any.
void emit_power_event(shell::App& app, PowerEventKind kind, std::uint64_t at_ms);

// What a sleep witness has to say: the session manager's suspend or resume, or a regular
// reading of the clocks.
enum class SleepReport { SuspendAnnounced, ResumeAnnounced, ClocksRead };

// Steps the process's sleep watch (DesktopState) with a reading of the platform clock taken
// under its lock and emits what it answers, in order, before the lock is let go: the two
// witnesses run on two threads, and their events must leave in the order they were decided.
// Without a DesktopState an announcement passes through stamped now. Thread: "power-monitor"
// and "desktop-state".
void report_sleep(shell::App& app, SleepReport report);

// What a session signal means. A lock request, an unlock request and the screen saver's change
// are events: each gives its kind, even when the state it reports was already known (a locker
// that never told logind of its end leaves logind's state behind, and the next lock must still
// be heard). The locked flag is state: a lock reaches us twice when the session is locked through
// the session manager (the request, then the locker setting the flag), and only as the flag when
// the locker acts on its own; so the flag gives a kind only when it changes what we know. Sleep
// and wake pass through each time. The lock read at start is state as well: it gives no event.
// Thread: one at a time (the "power-monitor" thread).
class PowerSignalMapper {
 public:
  std::optional<PowerEventKind> map(const platform::SessionSignal& signal);

 private:
  std::optional<bool> locked_;  // unknown until the first lock or unlock
};

// Milliseconds since the Unix epoch by the platform clock, 0 before 1970.
std::uint64_t power_event_time(const Clock& clock);

// The body of the thread "power-monitor": listens to the platform's session monitor, keeps the
// lock state in DesktopState (desktop/desktop_state.h) for pages that load during a lock (a lock
// found at start counts from then: its beginning is unknown), and emits a power event for each
// signal that maps to one, the suspends and resumes through the sleep watch. Returns when the
// monitor ends (no system bus, or stopped); the application runs on without power events.
void power_monitor_thread(shell::App& app);

// A once-only cell for the power monitor's application handle. The first spawn() stores the
// handle and starts the detached thread "power-monitor" (none when the platform has no session
// monitor: there is nothing to listen to); every later spawn() does nothing and answers false.
// Thread: any.
class PowerMonitorLauncher {
 public:
  bool spawn(shell::App& app);

 private:
  std::atomic<shell::App*> app_{nullptr};
};

// spawn() on the process-wide launcher. Thread: event loop (setup).
void spawn_power_monitor(shell::App& app);

}  // namespace quillet
