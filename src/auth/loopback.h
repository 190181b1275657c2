#pragma once
// The browser sign-in's plumbing: a one-shot cancel signal, alarms on the injected clock, the
// code verifier and its challenge, and the loopback listener on 127.0.0.1 that serves its
// connections side by side. The sign-in task itself is AuthManager::run_browser_sign_in.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "auth/callback.h"
#include "util/clock.h"
#include "util/result.h"

namespace quillet::auth {

// A level-triggered flag with a file descriptor that becomes readable once it is set, so that
// one poll(2) can wait for sockets, the cancel signal and the alarms together. Thread: any.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void set();
  bool is_set() const { return set_.load(); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> set_{false};
};

// The sending end of a sign-in's cancel signal. Firing it and dropping it end the receiver's wait
// alike.
class CancelSender {
 public:
  explicit CancelSender(std::shared_ptr<Wakeup> w) : wakeup_(std::move(w)) {}
  CancelSender(CancelSender&&) noexcept = default;
  CancelSender& operator=(CancelSender&& other) noexcept;
  CancelSender(const CancelSender&) = delete;
  CancelSender& operator=(const CancelSender&) = delete;
  ~CancelSender() { fire(); }

  void fire() {
    if (wakeup_) wakeup_->set();
  }

 private:
  std::shared_ptr<Wakeup> wakeup_;
};

struct CancelReceiver {
  std::shared_ptr<Wakeup> wakeup;
  bool cancelled() const { return wakeup->is_set(); }
};

std::pair<CancelSender, CancelReceiver> make_cancel_signal();

// Sets its wakeup once `clock` reaches the monotonic instant `at`. A thread waits on the clock so
// that a test's fake clock drives the alarm like the real one. Destroying the alarm stops it.
class Alarm {
 public:
  Alarm(std::shared_ptr<Clock> clock, std::chrono::steady_clock::time_point at);
  ~Alarm();
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  const Wakeup& wakeup() const { return wakeup_; }

 private:
  Wakeup wakeup_;
  StopToken stop_;
  std::thread thread_;
};

// 32 random bytes in base64url without padding: 43 characters.
std::string random_token();
// base64url(SHA-256(verifier)) without padding: the S256 code challenge.
std::string pkce_challenge(std::string_view code_verifier);

// A TCP listener on 127.0.0.1 at a port the system picks.
class LoopbackListener {
 public:
  static Result<std::unique_ptr<LoopbackListener>> open();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

struct TimedOut {};
struct Cancelled {};
using WaitOutcome = std::variant<CallbackResult, TimedOut, Cancelled>;

// What ends a sign-in's wait besides a callback: the cancel signal and the sign-in's deadline.
struct SignInWatch {
  const CancelReceiver& cancel;
  const Wakeup& deadline;
};

// Waits for connections and serves them side by side until one brings a callback (success or
// failure) and its page is written, the deadline passes or the cancel signal fires. Requests that
// are not callbacks get their page and the wait goes on. Any local process can connect, so no
// connection may hold up another: each must send its first byte within kFirstByteLimit and is
// done within kConnectionLimit of its accept, and at most kMaxConnections are served at once (a
// new one pushes out the oldest). Thread: a runtime worker, blocked for the whole wait.
WaitOutcome await_callback(LoopbackListener& listener, std::string_view expected_state,
                           const SignInWatch& watch, const std::shared_ptr<Clock>& clock);

inline constexpr std::chrono::seconds kFirstByteLimit{2};
inline constexpr std::chrono::seconds kConnectionLimit{5};
inline constexpr std::size_t kMaxConnections = 16;

}  // namespace quillet::auth
