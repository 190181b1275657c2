#include "auth/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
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

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

enum class Woken { Socket, Cancelled, TimedOut, Limit };

// Waits until `fd` is ready for `events` or one of the signals is set. Signals take precedence
// over a ready socket, so that a cancel or the deadline ends the task even when a client keeps
// sending.
Woken wait_ready(int fd, short events, const SignInWatch& watch, const Wakeup* limit) {
  while (true) {
    if (watch.cancel.cancelled()) return Woken::Cancelled;
    if (watch.deadline.is_set()) return Woken::TimedOut;
    if (limit && limit->is_set()) return Woken::Limit;
    pollfd fds[4] = {{fd, events, 0},
                     {watch.cancel.wakeup->fd(), POLLIN, 0},
                     {watch.deadline.fd(), POLLIN, 0},
                     {limit ? limit->fd() : -1, POLLIN, 0}};
    int n = ::poll(fds, 4, -1);
    if (n < 0 && errno != EINTR) return Woken::Limit;  // cannot wait at all: give up this socket
    if (watch.cancel.cancelled()) return Woken::Cancelled;
    if (watch.deadline.is_set()) return Woken::TimedOut;
    if (limit && limit->is_set()) return Woken::Limit;
    if (n > 0 && fds[0].revents != 0) return Woken::Socket;
  }
}

}  // namespace

WaitOutcome serve_callback_connection(int fd, std::string_view expected_state,
                                      const SignInWatch& watch,
                                      const std::shared_ptr<Clock>& clock) {
  FdCloser closer{fd};

  // The head: one limit for all of it, from the start of serving this connection.
  CallbackResult result = CallbackResult::not_callback(400);
  {
    Alarm limit(clock, clock->mono_now() + kConnectionReadLimit);
    HeadReader reader;
    char buf[HeadReader::kReadChunk];
    bool done = false;
    while (!done) {
      switch (wait_ready(fd, POLLIN, watch, &limit.wakeup())) {
        case Woken::Cancelled: return Cancelled{};
        case Woken::TimedOut: return TimedOut{};
        case Woken::Limit: done = true; continue;
        case Woken::Socket: break;
      }
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) break;  // closed by the peer, or a read error: a bad request
      switch (reader.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
        case HeadReader::Step::NeedMore: continue;
        case HeadReader::Step::Bad: done = true; continue;
        case HeadReader::Step::Complete:
          result = parse_callback_request(reader.head(), expected_state);
          done = true;
          continue;
      }
    }
  }

  // The page is best effort: the outcome does not depend on whether the browser reads it.
  std::string reply = callback_reply(result);
  {
    Alarm limit(clock, clock->mono_now() + kConnectionWriteLimit);
    std::size_t sent = 0;
    while (sent < reply.size()) {
      switch (wait_ready(fd, POLLOUT, watch, &limit.wakeup())) {
        case Woken::Cancelled: return Cancelled{};
        case Woken::TimedOut: return TimedOut{};
        case Woken::Limit: sent = reply.size(); continue;
        case Woken::Socket: break;
      }
      ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  ::shutdown(fd, SHUT_WR);
  return result;
}

WaitOutcome await_callback(LoopbackListener& listener, std::string_view expected_state,
                           const SignInWatch& watch, const std::shared_ptr<Clock>& clock) {
  while (true) {
    switch (wait_ready(listener.fd(), POLLIN, watch, nullptr)) {
      case Woken::Cancelled: return Cancelled{};
      case Woken::TimedOut: return TimedOut{};
      case Woken::Limit:
      case Woken::Socket: break;
    }
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        // A failed accept is no outcome; a short pause keeps a persistent failure (no file
        // descriptors left) from spinning until the deadline.
        pollfd fds[2] = {{watch.cancel.wakeup->fd(), POLLIN, 0}, {watch.deadline.fd(), POLLIN, 0}};
        (void)::poll(fds, 2, 50);
      }
      continue;
    }
    WaitOutcome outcome = serve_callback_connection(fd, expected_state, watch, clock);
    if (auto* r = std::get_if<CallbackResult>(&outcome);
        r && r->kind == CallbackResult::Kind::NotCallback) {
      continue;
    }
    return outcome;
  }
}

// ---- the sign-in task -------------------------------------------------------------------------

std::variant<AuthManager::TokenGrant, AuthState> AuthManager::obtain_tokens(
    const CancelReceiver& cancel) {
  auto failed = [](const char* code) {
    return AuthState{AuthStatus::AuthError, std::nullopt, code};
  };

  const std::string verifier = random_token();
  const std::string state = random_token();

  auto listener = LoopbackListener::open();
  if (!listener.ok()) return failed("loopback");
  const std::string redirect_uri =
      "http://127.0.0.1:" + std::to_string(listener.value()->port()) + "/callback";
  const std::string start_url = sign_in_start_url(config_.api_origin, pkce_challenge(verifier),
                                                  state, redirect_uri, config_.installation_id);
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
                       config_.installation_id,   config_.device.device_name,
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
