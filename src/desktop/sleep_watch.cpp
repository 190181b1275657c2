/*
 * Decides which suspend and resume events to send by comparing consecutive clock readings and
 * remembering an announced suspend until a resume closes it. Every step first measures the time
 * slept since the previous reading, then combines it with that pending announcement. There is no
 * locking here, and the steps rely on readings that arrive in order.
 */
#include "desktop/sleep_watch.h"

#include <algorithm>
#include <utility>

namespace quillet {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

std::uint64_t at_or_zero(std::int64_t ms) {
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

ClockReading read_clocks(const Clock& clock) {
  return {clock.wall_ms(), clock.mono_now(), clock.boot_now()};
}

// Replaces the stored reading, so a step calls this exactly once: a second call with the same
// reading would answer zero and lose the sleep.
milliseconds SleepWatch::slept_since_last(const ClockReading& now) {
  std::optional<ClockReading> last = std::exchange(last_, now);
  if (!last) return milliseconds{0};
  // If boot time advanced by 3605 s and monotonic time by 5 s, the machine slept for 3600 s.
  auto slept = duration_cast<milliseconds>((now.boot - last->boot) - (now.mono - last->mono));
  return std::max(slept, milliseconds{0});
}

std::vector<PowerNotice> SleepWatch::suspend_announced(const ClockReading& now) {
  milliseconds slept = slept_since_last(now);
  Announced announced{now.mono};
  std::int64_t at = now.wall_ms;
  if (slept > kMargin) {
    // Heard only after the wake: the sleep began `slept` ago, and its resume is due now.
    at -= slept.count();
    announced.slept = true;
    announced.woke = now.mono;
    announced.woke_wall_ms = now.wall_ms;
  }
  announced_ = announced;
  return {{PowerEventKind::Suspend, at_or_zero(at)}};
}

std::vector<PowerNotice> SleepWatch::resume_announced(const ClockReading& now) {
  milliseconds slept = slept_since_last(now);
  std::vector<PowerNotice> out;
  if (!announced_ && slept > kMargin) {
    out.push_back({PowerEventKind::Suspend, at_or_zero(now.wall_ms - slept.count())});
  }
  announced_.reset();
  out.push_back({PowerEventKind::Resume, at_or_zero(now.wall_ms)});
  return out;
}

std::vector<PowerNotice> SleepWatch::clocks_read(const ClockReading& now) {
  milliseconds slept = slept_since_last(now);
  std::vector<PowerNotice> out;
  auto tell_sleep = [&] {
    out.push_back({PowerEventKind::Suspend, at_or_zero(now.wall_ms - slept.count())});
    out.push_back({PowerEventKind::Resume, at_or_zero(now.wall_ms)});
  };
  if (!announced_) {
    if (slept > kMargin) tell_sleep();
    return out;
  }
  Announced& a = *announced_;
  if (slept > kMargin) {
    if (!a.slept) {
      // The announced sleep; its resume is the session manager's to tell.
      a.slept = true;
      a.woke = now.mono;
      a.woke_wall_ms = now.wall_ms;
      return out;
    }
    // A second sleep while the first one's resume never came: close the first, tell this one.
    out.push_back({PowerEventKind::Resume, at_or_zero(a.woke_wall_ms)});
    // This ends the life of what `a` refers to, so its wake time is used first.
    announced_.reset();
    tell_sleep();
    return out;
  }
  // The grace runs from the reading that noticed the wake, yet the resume carries that earlier
  // wake time, not the present one.
  if (a.slept && now.mono - a.woke >= kResumeGrace) {
    out.push_back({PowerEventKind::Resume, at_or_zero(a.woke_wall_ms)});
    announced_.reset();
  } else if (!a.slept && now.mono - a.at >= kSuspendLead) {
    // No sleep was seen, so there is no wake time to give and the resume is stamped now.
    out.push_back({PowerEventKind::Resume, at_or_zero(now.wall_ms)});
    announced_.reset();
  }
  return out;
}

}  // namespace quillet
