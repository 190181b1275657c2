#pragma once
// Sleeps of the machine, from two witnesses: the session manager, which announces a suspend
// before the machine sleeps and a resume after it woke, and the clocks, which show afterwards
// that the machine slept (boot time counts a sleep, monotonic time does not). The watch turns
// both into the suspend and resume events the main window gets, one pair per sleep: what the
// session manager announced passes through, a sleep nobody announced is told by the clocks, and
// a sleep told by both is told once.
//
// A pure machine: each step takes a reading of the clocks and answers the events to send. The
// caller keeps one watch for the process, takes the reading and steps it under one lock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/clock.h"

namespace quillet {

enum class PowerEventKind { Lock, Unlock, Suspend, Resume };

// One look at the three clocks.
struct ClockReading {
  std::int64_t wall_ms = 0;  // since the Unix epoch
  std::chrono::steady_clock::time_point mono{};
  BootClock::time_point boot{};
};

ClockReading read_clocks(const Clock& clock);

// A power event to send: its kind and its time in milliseconds since the Unix epoch.
struct PowerNotice {
  PowerEventKind kind = PowerEventKind::Suspend;
  std::uint64_t at_ms = 0;
  friend bool operator==(const PowerNotice&, const PowerNotice&) = default;
};

class SleepWatch {
 public:
  // Less time slept than this is not a sleep worth telling (nor noise of the clocks).
  static constexpr std::chrono::milliseconds kMargin{1000};
  // An announced suspend that has not put the machine to sleep within this time did not happen
  // (or its wake was lost): a resume closes it, so the page is not left waiting for one.
  static constexpr std::chrono::seconds kSuspendLead{60};
  // After a sleep the clocks saw, how long the session manager's resume is waited for.
  static constexpr std::chrono::seconds kResumeGrace{30};

  // The session manager announced a suspend. Stamped now, or where the sleep began when the
  // clocks show that the machine slept before the announcement was heard.
  std::vector<PowerNotice> suspend_announced(const ClockReading& now);
  // The session manager announced a resume: stamped now, after the suspend it never announced
  // when the clocks show a sleep since the last reading. A repeated resume passes through.
  std::vector<PowerNotice> resume_announced(const ClockReading& now);
  // A regular reading of the clocks (every poll of the desktop): a sleep nobody announced gives a
  // suspend where it began and a resume now; an announced one gives nothing, its resume is the
  // session manager's unless that never comes.
  std::vector<PowerNotice> clocks_read(const ClockReading& now);

 private:
  // The time slept since the previous reading (none for the first), keeping this reading.
  std::chrono::milliseconds slept_since_last(const ClockReading& now);

  struct Announced {
    std::chrono::steady_clock::time_point at{};  // when the suspend was heard
    bool slept = false;                          // the clocks have seen its sleep
    std::chrono::steady_clock::time_point woke{};
    std::int64_t woke_wall_ms = 0;
  };

  std::optional<ClockReading> last_;
  std::optional<Announced> announced_;  // a suspend whose resume has not been heard
};

}  // namespace quillet
