#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "util/atomic_file.h"

namespace shell {

using quillet::Status;

namespace {

constexpr std::size_t kMaxHandover = 64 * 1024;
// The running instance's answer once it has a whole hand-over.
constexpr char kShown = '\x06';
// How long a launch waits for the running instance's answer, and how long the running instance
// gives one connection from accept to its last byte, however slowly it trickles in.
constexpr int kAnswerWaitMs = 3000;
constexpr int kConnectionLimitMs = 2000;
// Connections served side by side; when all are taken, the oldest goes for the newest.
constexpr std::size_t kMaxConnections = 16;

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

void set_timeout(int fd, int option, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

enum class HandOver { Shown, NobodyListens, NoAnswer };

// Hands the arguments over to the process listening at `socket_path` and waits for its answer.
HandOver hand_over(const std::string& socket_path, const std::vector<std::string>& args) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandOver::NobodyListens;
  set_timeout(fd, SO_SNDTIMEO, kAnswerWaitMs);
  set_timeout(fd, SO_RCVTIMEO, kAnswerWaitMs);
  sockaddr_un addr;
  HandOver result = HandOver::NobodyListens;
  if (fill_address(socket_path, addr) &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    result = HandOver::NoAnswer;
    char cwd_buf[4096];
    std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "";
    if (write_all(fd, encode_handover(cwd, args)) && ::shutdown(fd, SHUT_WR) == 0) {
      char answer = 0;
      ssize_t n;
      do {
        n = ::recv(fd, &answer, 1, 0);
      } while (n < 0 && errno == EINTR);
      if (n == 1 && answer == kShown) result = HandOver::Shown;
    }
  }
  ::close(fd);
  return result;
}

// The socket path the data lock's owner wrote into it (empty until it has).
std::string read_owner_socket(int fd) {
  char buf[sizeof(sockaddr_un::sun_path)];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

constexpr int kAttempts = 15;
constexpr useconds_t kAttemptPause = 100 * 1000;

// One hand-over being read by the running instance.
struct Incoming {
  int fd;
  std::chrono::steady_clock::time_point deadline;
  std::string bytes;
};

}  // namespace

std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args) {
  std::string out = cwd;
  for (const auto& a : args) {
    out.push_back('\0');
    out += a;
  }
  if (out.size() > kMaxHandover) out.resize(kMaxHandover);
  return out;
}

bool decode_handover(const std::string& bytes, std::string& cwd, std::vector<std::string>& args) {
  if (bytes.size() > kMaxHandover) return false;
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    auto nul = bytes.find('\0', start);
    fields.push_back(
        bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  cwd = fields.front();
  args.assign(fields.begin() + 1, fields.end());
  return true;
}

quillet::Result<std::string> SingleInstance::default_dir(const char* xdg_runtime_dir,
                                                         const std::string& data_dir) {
  // The XDG rule ignores a relative value.
  if (xdg_runtime_dir && xdg_runtime_dir[0] == '/') return std::string(xdg_runtime_dir);
  // Not a name in the shared temporary folder, which another user could make first: a folder
  // inside the user's own data folder, private like it.
  if (data_dir.empty()) {
    return quillet::fail_text(
        "single instance: no runtime folder (XDG_RUNTIME_DIR) and no data folder for one");
  }
  std::string dir = data_dir + "/run";
  if (Status st = quillet::files::make_private_dirs(dir); !st.ok()) {
    return quillet::fail_text("single instance: " + st.error().text);
  }
  return dir;
}

quillet::Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(
    const std::string& dir, const std::string& identifier, const std::vector<std::string>& args,
    const std::string& data_dir) {
  // The socket and its lock decide which process owns the user's data, so their folder must be
  // this user's alone: another user able to write there could block or impersonate the app.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return quillet::fail_text("single instance: the folder " + dir +
                              " is not a private folder of this user");
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = dir + "/" + identifier + ".sock";
  sockaddr_un addr;
  if (!fill_address(self->socket_path_, addr)) {
    return quillet::fail_text("single instance: the socket path " + self->socket_path_ +
                              " is too long");
  }

  // The lock decides who is first, so two launches at the same moment cannot both listen.
  auto lock = quillet::files::open_private_file(dir + "/" + identifier + ".lock");
  if (!lock.ok()) return quillet::fail_text("single instance lock: " + lock.error().text);
  self->lock_fd_ = lock.value();

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      if (!data_dir.empty()) {
        if (Status st = self->lock_data(data_dir, args); !st.ok()) return quillet::fail(st.error());
        if (self->role_ == Role::Secondary) return self;
      }
      ::unlink(self->socket_path_.c_str());  // a stale socket of a process that ended
      self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (self->listen_fd_ < 0) return quillet::fail_text(errno_text("single instance socket"));
      mode_t old = ::umask(0077);
      int rc = ::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      ::umask(old);
      if (rc != 0 || ::listen(self->listen_fd_, 64) != 0) {
        return quillet::fail_text(errno_text("single instance listen"));
      }
      // Best effort: a full disk leaves the file empty, and a later launch then says the data
      // is in use instead of handing over.
      if (self->data_lock_fd_ >= 0 && ::ftruncate(self->data_lock_fd_, 0) == 0) {
        (void)!::pwrite(self->data_lock_fd_, self->socket_path_.data(), self->socket_path_.size(),
                        0);
      }
      self->role_ = Role::Primary;
      return self;
    }
    // Another process holds the lock: hand over to it.
    switch (hand_over(self->socket_path_, args)) {
      case HandOver::Shown: self->role_ = Role::Secondary; return self;
      case HandOver::NoAnswer: return quillet::fail_text(kNoAnswerText);
      case HandOver::NobodyListens: break;
    }
    // The first process may still be between taking the lock and listening.
    ::usleep(kAttemptPause);
  }
  return quillet::fail_text(kNoAnswerText);
}

quillet::Status SingleInstance::lock_data(const std::string& data_dir,
                                          const std::vector<std::string>& args) {
  // The folder first, private, with its parents: a first start in a fresh data home takes the
  // lock like any other, and a lock that cannot be taken stops the start rather than letting
  // two run on the same data.
  if (Status st = quillet::files::make_private_dirs(data_dir); !st.ok()) {
    return quillet::fail_text("the data folder cannot be used: " + st.error().text);
  }
  auto lock = quillet::files::open_private_file(data_dir + "/instance.lock");
  if (!lock.ok()) return quillet::fail_text("the data lock cannot be used: " + lock.error().text);
  data_lock_fd_ = lock.value();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::flock(data_lock_fd_, LOCK_EX | LOCK_NB) == 0) return {};
    // A start with another runtime folder holds the data: hand over to its socket.
    std::string owner = read_owner_socket(data_lock_fd_);
    if (!owner.empty() && owner != socket_path_) {
      switch (hand_over(owner, args)) {
        case HandOver::Shown: role_ = Role::Secondary; return {};
        case HandOver::NoAnswer: return quillet::fail_text(kDataInUseText);
        case HandOver::NobodyListens: break;
      }
    }
    ::usleep(kAttemptPause);
  }
  return quillet::fail_text(kDataInUseText);
}

void SingleInstance::listen(Handler handler) {
  if (role_ != Role::Primary || thread_.joinable()) return;
  if (::pipe2(wake_fd_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this, handler = std::move(handler)] { serve(handler); });
}

void SingleInstance::serve(const Handler& handler) {
  using Clock = std::chrono::steady_clock;
  // Only processes of this user can reach the socket (0700 folder, 0600 socket); still, each
  // hand-over is read with a size cap and a time limit from accept to its end, side by side with
  // the others, so no peer that connects and idles or trickles holds off a launch, and a
  // hand-over is never trusted beyond "show".
  std::vector<Incoming> open;
  auto finish = [&](std::size_t i, bool whole) {
    Incoming conn = std::move(open[i]);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    std::string cwd;
    std::vector<std::string> args;
    bool decoded = whole && decode_handover(conn.bytes, cwd, args);
    if (decoded) (void)::send(conn.fd, &kShown, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(conn.fd);
    if (decoded) handler(std::move(args), std::move(cwd));
  };
  for (;;) {
    Clock::time_point now = Clock::now();
    for (std::size_t i = open.size(); i-- > 0;) {
      if (open[i].deadline <= now) finish(i, false);
    }
    std::vector<pollfd> fds = {{wake_fd_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    int timeout = -1;
    for (const Incoming& conn : open) {
      fds.push_back({conn.fd, POLLIN, 0});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(conn.deadline - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    // The connections first, newest last, so a hand-over already sent is read before more
    // connections are taken in.
    for (std::size_t i = open.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      char buf[4096];
      ssize_t n = ::recv(open[i].fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        finish(i, n == 0);
        continue;
      }
      open[i].bytes.append(buf, static_cast<std::size_t>(n));
      if (open[i].bytes.size() > kMaxHandover) finish(i, false);
    }
    if (fds[1].revents) {
      int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn >= 0) {
        if (open.size() >= kMaxConnections) finish(0, false);
        open.push_back({conn, Clock::now() + std::chrono::milliseconds(kConnectionLimitMs), {}});
      }
    }
  }
  for (Incoming& conn : open) ::close(conn.fd);
}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    (void)!::write(wake_fd_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {wake_fd_[0], wake_fd_[1], listen_fd_}) {
    if (fd >= 0) ::close(fd);
  }
  if (role_ == Role::Primary && listen_fd_ >= 0) ::unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (data_lock_fd_ >= 0) ::close(data_lock_fd_);
}

}  // namespace shell
