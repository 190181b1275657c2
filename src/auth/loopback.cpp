#include "auth/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "auth/manager.h"
#include "util/encoding.h"

namespace quillet::auth {

// ---- signals and alarms -----------------------------------------------------------------------

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
  if (fd_ >= 0) ::close(fd_);
}

void Wakeup::set() {
  if (set_.exchange(true)) return;
  if (fd_ >= 0) {
    std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }
}

CancelSender& CancelSender::operator=(CancelSender&& other) noexcept {
  if (this != &other) {
    fire();
    wakeup_ = std::move(other.wakeup_);
  }
  return *this;
}

std::pair<CancelSender, CancelReceiver> make_cancel_signal() {
  auto w = std::make_shared<Wakeup>();
  return {CancelSender(w), CancelReceiver{w}};
}

Alarm::Alarm(std::shared_ptr<Clock> clock, std::chrono::steady_clock::time_point at) {
  thread_ = std::thread([this, clock = std::move(clock), at] {
    // Re-checked after every wake, so an alarm that started late still rings at `at`.
    while (!stop_.stop_requested()) {
      auto now = clock->mono_now();
      if (now >= at) {
        wakeup_.set();
        return;
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now);
      if (!clock->wait_for(left, &stop_)) return;
    }
  });
}

Alarm::~Alarm() {
  stop_.request_stop();
  thread_.join();
}

std::string random_token() {
  return base64_encode(random_bytes(32), Base64Alphabet::UrlSafeNoPadding);
}

std::string pkce_challenge(std::string_view code_verifier) {
  return base64_encode(sha256(code_verifier), Base64Alphabet::UrlSafeNoPadding);
}

// ---- the listener -----------------------------------------------------------------------------

Result<std::unique_ptr<LoopbackListener>> LoopbackListener::open() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail_text(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::string text = std::strerror(errno);
    ::close(fd);
    return fail_text("loopback listener: " + text);
  }
  return std::unique_ptr<LoopbackListener>(new LoopbackListener(fd, ntohs(addr.sin_port)));
}

LoopbackListener::~LoopbackListener() {
  ::close(fd_);
}

namespace {

using Instant = std::chrono::steady_clock::time_point;

// One accepted connection: its head is read, then the page for it written, within its limits.
// Everything it sends is untrusted; it costs the others nothing while it dawdles.
class Peer {
 public:
  Peer(int fd, Instant accepted) : fd_(fd), accepted_(accepted) {}
  ~Peer() { close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  Instant accepted() const { return accepted_; }
  short events() const { return result_ ? POLLOUT : POLLIN; }
  // The result once the head is read or given up on.
  const std::optional<CallbackResult>& result() const { return result_; }
  bool is_callback() const { return result_ && result_->kind != CallbackResult::Kind::NotCallback; }
  // When this connection next runs out of time.
  Instant limit() const {
    return result_ || received_ ? accepted_ + kConnectionLimit : accepted_ + kFirstByteLimit;
  }

  // Reads what has arrived, without waiting.
  void read(std::string_view expected_state) {
    char buf[HeadReader::kReadChunk];
    while (open() && !result_) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) return answer(CallbackResult::not_callback(400));  // closed, or a read error
      received_ = true;
      switch (reader_.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
        case HeadReader::Step::NeedMore: continue;
        case HeadReader::Step::Bad: return answer(CallbackResult::not_callback(400));
        case HeadReader::Step::Complete:
          return answer(parse_callback_request(reader_.head(), expected_state));
      }
    }
  }

  // Writes what the socket takes of the page, without waiting; closes once it is all out or
  // the peer will take no more.
  void write() {
    while (open() && sent_ < reply_.size()) {
      ssize_t n =
          ::send(fd_, reply_.data() + sent_, reply_.size() - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) break;
      sent_ += static_cast<std::size_t>(n);
    }
    if (open()) ::shutdown(fd_, SHUT_WR);
    close();
  }

  // A head that has not come in time is a bad request, answered as far as the socket takes the
  // page at once when no time is left for it; a page not written by the end is given up.
  void expire(Instant now) {
    if (now < limit()) return;
    if (!result_) answer(CallbackResult::not_callback(400));
    if (open() && now >= accepted_ + kConnectionLimit) close();
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  void answer(CallbackResult result) {
    result_ = std::move(result);
    reply_ = callback_reply(*result_);
    write();
  }

  int fd_;
  Instant accepted_;
  bool received_ = false;
  HeadReader reader_;
  std::optional<CallbackResult> result_;
  std::string reply_;
  std::size_t sent_ = 0;
};

// The alarm for the earliest limit of the connections being served; made anew when that moment
// changes, none while nobody is connected.
class PeerTimer {
 public:
  explicit PeerTimer(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
  void aim(std::optional<Instant> at) {
    if (at == at_) return;
    alarm_.reset();
    at_ = at;
    if (at) alarm_.emplace(clock_, *at);
  }
  int fd() const { return alarm_ ? alarm_->wakeup().fd() : -1; }

 private:
  std::shared_ptr<Clock> clock_;
  std::optional<Instant> at_;
  std::optional<Alarm> alarm_;
};

}  // namespace

WaitOutcome await_callback(LoopbackListener& listener, std::string_view expected_state,
                           const SignInWatch& watch, const std::shared_ptr<Clock>& clock) {
  std::vector<std::unique_ptr<Peer>> peers;  // in the order they were accepted
  PeerTimer timer(clock);
  bool accept_failed = false;
  // Once a connection brings a callback, the others are dropped and nothing more is accepted;
  // the wait ends when its page is out (or given up on).
  Peer* decided = nullptr;

  while (true) {
    std::vector<pollfd> fds;
    fds.push_back({watch.cancel.wakeup->fd(), POLLIN, 0});
    fds.push_back({watch.deadline.fd(), POLLIN, 0});
    fds.push_back({timer.fd(), POLLIN, 0});
    // After a failed accept (no file descriptors left) the listener rests for a moment, so that
    // a lasting failure does not spin.
    fds.push_back({decided || accept_failed ? -1 : listener.fd(), POLLIN, 0});
    for (const auto& p : peers) fds.push_back({p->fd(), p->events(), 0});
    int n = ::poll(fds.data(), fds.size(), accept_failed ? 50 : -1);
    if (n < 0 && errno != EINTR) return TimedOut{};  // cannot wait at all
    accept_failed = false;
    // Checked first, so that a cancel or the deadline ends the task even while clients keep
    // sending.
    if (watch.cancel.cancelled()) return Cancelled{};
    if (watch.deadline.is_set()) return TimedOut{};

    // The connections being served before any new one, so that a flood of new connections
    // cannot starve a request that has arrived.
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (n <= 0 || fds[4 + i].revents == 0) continue;
      Peer& p = *peers[i];
      if (p.result()) {
        p.write();
      } else {
        p.read(expected_state);
      }
      if (!decided && p.is_callback()) decided = &p;
    }
    const Instant now = clock->mono_now();
    for (auto& p : peers) p->expire(now);

    if (n > 0 && fds[3].revents != 0 && !decided) {
      for (std::size_t accepted = 0; accepted < kMaxConnections && !decided; ++accepted) {
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          accept_failed =
              errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED;
          break;
        }
        if (peers.size() >= kMaxConnections) peers.erase(peers.begin());
        auto peer = std::make_unique<Peer>(fd, clock->mono_now());
        // A browser sends its request right after connecting: it is usually here already.
        peer->read(expected_state);
        if (peer->is_callback()) decided = peer.get();
        peers.push_back(std::move(peer));
      }
    }

    if (decided) {
      if (!decided->open()) return *decided->result();
      std::erase_if(peers, [&](const auto& p) { return p.get() != decided; });
    } else {
      std::erase_if(peers, [](const auto& p) { return !p->open(); });
    }
    std::optional<Instant> earliest;
    for (const auto& p : peers) {
      if (!earliest || p->limit() < *earliest) earliest = p->limit();
    }
    timer.aim(earliest);
  }
}

// ---- the sign-in task -------------------------------------------------------------------------

std::variant<AuthManager::TokenGrant, AuthState> AuthManager::obtain_tokens(
    const CancelReceiver& cancel) {
  auto failed = [](std::string code) {
    return AuthState{AuthStatus::AuthError, std::nullopt, std::move(code)};
  };

  // Made here when the start could not make it: the disk may have room again.
  auto identity = installation_id();
  if (!identity.ok()) return failed(storage_failure());

  const std::string verifier = random_token();
  const std::string state = random_token();

  auto listener = LoopbackListener::open();
  if (!listener.ok()) return failed("loopback");
  const std::string redirect_uri =
      "http://127.0.0.1:" + std::to_string(listener.value()->port()) + "/callback";
  const std::string start_url = sign_in_start_url(config_.api_origin, pkce_challenge(verifier),
                                                  state, redirect_uri, identity.value());
  if (!config_.browser || !config_.browser->open(start_url).ok()) return failed("browser");

  WaitOutcome waited = [&]() -> WaitOutcome {
    Alarm deadline(config_.clock, config_.clock->mono_now() + config_.sign_in_timeout);
    return await_callback(*listener.value(), state, SignInWatch{cancel, deadline.wakeup()},
                          config_.clock);
  }();
  listener.value().reset();  // the port closes as soon as the wait is over

  if (std::holds_alternative<TimedOut>(waited)) return failed("timeout");
  if (std::holds_alternative<Cancelled>(waited))
    return AuthState{AuthStatus::SignedOut, std::nullopt, std::nullopt};
  const CallbackResult& callback = std::get<CallbackResult>(waited);
  if (callback.kind == CallbackResult::Kind::Failure) {
    switch (callback.failure) {
      case CallbackFailure::AccessDenied: return failed("access_denied");
      case CallbackFailure::VerificationFailed: return failed("verification_failed");
      case CallbackFailure::ServerError: return failed("server_error");
    }
  }

  TokenRequest request{callback.app_code,         verifier,
                       identity.value(),          config_.device.device_name,
                       config_.device.os_version, config_.device.app_version};
  auto response =
      on_blocking_pool([agent = config_.agent, url = config_.api_origin + "/v1/auth/token",
                        request] { return send_token_request(agent, url, request); });
  Result<TokenResponse, ApiErrorKind> reply =
      response.ok() ? read_token_response(response.value().status, response.value().body)
                    : Result<TokenResponse, ApiErrorKind>(fail(response.error()));
  if (!reply.ok()) {
    switch (reply.error()) {
      case ApiErrorKind::Unauthorized: return failed("verification_failed");
      case ApiErrorKind::Network: return failed("network");
      case ApiErrorKind::Invalid: return failed("server_error");
    }
  }
  // The user's id names their database files and scopes their browser storage; an id of any
  // other form could never open its data, so such a reply is refused like any invalid one.
  if (!reply.value().user || !is_lower_hyphenated_uuid(reply.value().user->id)) {
    return failed("server_error");
  }
  const UserInfo& user = *reply.value().user;
  StoredSession session;
  session.version = 1;
  session.refresh_token = reply.value().refresh_token;
  session.refresh_expires_at =
      parse_refresh_expiry(reply.value().refresh_expires_at, wall_seconds());
  session.user_id = user.id;
  session.email = user.email;
  session.display_name = user.display_name;
  return TokenGrant{std::move(reply.value()), std::move(session)};
}

}  // namespace quillet::auth
