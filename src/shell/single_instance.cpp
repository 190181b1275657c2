#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell {

using quillet::Status;

namespace {

constexpr std::size_t kMaxHandover = 64 * 1024;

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
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// Hands the arguments over to the process listening at `socket_path`; false when none answers.
bool hand_over(const std::string& socket_path, const std::vector<std::string>& args) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  bool sent = false;
  if (fill_address(socket_path, addr) &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    char cwd_buf[4096];
    std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "";
    sent = write_all(fd, encode_handover(cwd, args));
  }
  ::close(fd);
  return sent;
}

// The socket path the data lock's owner wrote into it (empty until it has).
std::string read_owner_socket(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, buf, sizeof buf, at)) > 0 && text.size() < 4096) {
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// Opens the data lock file for writing, else (a read-only folder) for reading, which is enough
// to lock it; -1 when neither works.
int open_data_lock(const std::string& data_dir) {
  ::mkdir(data_dir.c_str(), 0700);
  std::string path = data_dir + "/instance.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

constexpr int kAttempts = 50;
constexpr useconds_t kAttemptPause = 100 * 1000;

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

std::string SingleInstance::default_dir() {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return x;
  std::string dir = "/tmp/quillet-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

quillet::Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(
    const std::string& dir, const std::string& identifier, const std::vector<std::string>& args,
    const std::string& data_dir) {
  // The socket and its lock decide which process owns the user's data, so their folder must be
  // this user's alone: another user able to write there could block or impersonate the app.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return quillet::fail_text("single instance: the folder " + dir +
                              " is not a private folder of this user");
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = dir + "/" + identifier + ".sock";
  std::string lock_path = dir + "/" + identifier + ".lock";

  // The lock decides who is first, so two launches at the same moment cannot both listen.
  self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_fd_ < 0) return quillet::fail_text(errno_text("single instance lock"));

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      if (!data_dir.empty()) {
        if (Status st = self->lock_data(data_dir, args); !st.ok()) return quillet::fail(st.error());
        if (self->role_ == Role::Secondary) return self;
      }
      sockaddr_un addr;
      if (!fill_address(self->socket_path_, addr)) {
        return quillet::fail_text("single instance: socket path too long");
      }
      ::unlink(self->socket_path_.c_str());  // a stale socket of a process that ended
      self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (self->listen_fd_ < 0) return quillet::fail_text(errno_text("single instance socket"));
      mode_t old = ::umask(0077);
      int rc = ::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      ::umask(old);
      if (rc != 0 || ::listen(self->listen_fd_, 8) != 0) {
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
    if (hand_over(self->socket_path_, args)) {
      self->role_ = Role::Secondary;
      return self;
    }
    // The first process may still be between taking the lock and listening.
    ::usleep(kAttemptPause);
  }
  return quillet::fail_text("single instance: another instance holds the lock but does not answer");
}

quillet::Status SingleInstance::lock_data(const std::string& data_dir,
                                          const std::vector<std::string>& args) {
  data_lock_fd_ = open_data_lock(data_dir);
  if (data_lock_fd_ < 0) return {};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::flock(data_lock_fd_, LOCK_EX | LOCK_NB) == 0) return {};
    // A start with another runtime folder holds the data: hand over to its socket.
    std::string owner = read_owner_socket(data_lock_fd_);
    if (!owner.empty() && owner != socket_path_ && hand_over(owner, args)) {
      role_ = Role::Secondary;
      return {};
    }
    ::usleep(kAttemptPause);
  }
  return quillet::fail_text(kDataInUseText);
}

void SingleInstance::listen(Handler handler) {
  if (role_ != Role::Primary || thread_.joinable()) return;
  if (::pipe2(wake_fd_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this, handler = std::move(handler)] {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      // Only processes of this user can reach the socket (0700 folder, 0600 socket); still, a
      // hand-over is read with a size cap and a time limit and never trusted beyond "show".
      std::string bytes;
      char buf[4096];
      for (;;) {
        pollfd p{conn, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxHandover) break;
      }
      ::close(conn);
      std::string cwd;
      std::vector<std::string> args;
      if (decode_handover(bytes, cwd, args)) handler(std::move(args), std::move(cwd));
    }
  });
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
