#pragma once
// The desktop session's lock and unlock, and the machine's suspend and resume, as the system
// reports them: the session manager (logind) and, beside it, the desktop's screen saver, whose
// locker may never tell the session manager that it ended. The backend forwards what it
// receives; the host decides what each one means (desktop/power_events.h).

#include <functional>

#include "util/result.h"

namespace platform {

struct SessionSignal {
  enum class Kind {
    Lock,             // the session was asked to lock
    Unlock,           // the session was asked to unlock
    LockedHint,       // the session's locked flag changed to `value`
    PrepareForSleep,  // `value` true before the machine sleeps, false after it woke
    ScreenSaver,      // the screen saver (and its locker) became active (`value` true) or not
    LockedAtStart,    // the session's lock as read when listening began (`value` locked)
    Other,            // any other signal of the session or of the power manager
  };
  Kind kind = Kind::Other;
  bool value = false;
  friend bool operator==(const SessionSignal&, const SessionSignal&) = default;
};

class SessionMonitor {
 public:
  using Handler = std::function<void(const SessionSignal&)>;
  virtual ~SessionMonitor() = default;
  // Receives signals on the calling thread and hands each to `handler` there, until stop() or
  // until the system's service goes away. Fails at once when there is no bus at all to listen
  // on. Once it listens, and before any signal, it hands over LockedAtStart when the lock could
  // be read: a lock that began before this process must not wait for its next change to be
  // known. The handler must return promptly: nothing it is handed waits on another service.
  // Thread: a dedicated one; the call blocks.
  virtual quillet::Status run(Handler handler) = 0;
  // Ends a running or a future run(). Thread: any.
  virtual void stop() = 0;
};

}  // namespace platform
