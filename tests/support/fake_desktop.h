#pragma once
// Scriptable stand-ins for the desktop services: a foreground probe that answers the sample it
// was given, a battery saver that can be told its value or its failure, and a session monitor
// whose signals a test injects and which delivers them on the thread that runs it.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/battery_saver.h"
#include "platform/foreground_probe.h"
#include "platform/session_monitor.h"

namespace fakes {

class FakeForegroundProbe final : public platform::ForegroundProbe {
 public:
  platform::DesktopSample sample() override;
  void set(platform::DesktopSample s);
  int calls() const;

 private:
  mutable std::mutex mutex_;
  platform::DesktopSample sample_;
  int calls_ = 0;
};

class FakeBatterySaver final : public platform::BatterySaver {
 public:
  quillet::Result<bool> active() override;
  void set(bool on);
  void fail(std::optional<std::string> error_text);  // nullopt: answer the value again

 private:
  std::mutex mutex_;
  bool on_ = false;
  std::optional<std::string> fail_;
};

class FakeSessionMonitor final : public platform::SessionMonitor {
 public:
  quillet::Status run(Handler handler) override;
  void stop() override;

  // Queues a signal; the thread inside run() hands it to the handler.
  void inject(platform::SessionSignal signal);
  // Blocks until every injected signal has been handled by a running run().
  void await_delivered();
  // Blocks until a run() has started.
  void await_running();
  std::optional<std::string> fail_run;  // run() answers this error at once
  // Handed over as LockedAtStart before any injected signal, as a backend that read the lock.
  std::optional<bool> locked_at_start;
  int run_calls() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<platform::SessionSignal> queue_;
  std::size_t injected_ = 0;
  std::size_t delivered_ = 0;
  bool running_ = false;
  bool stopped_ = false;
  int run_calls_ = 0;
};

}  // namespace fakes
