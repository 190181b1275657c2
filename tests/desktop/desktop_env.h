#pragma once
// What the desktop-signal functional tests start for themselves: child processes spoken to over
// pipes, an Xvfb display with two monitors and a window manager, and a private message bus.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace desktop_env {

using Clock = std::chrono::steady_clock;

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

inline std::string test_program(const std::string& name) {
  return std::string(QUILLET_BINARY_DIR) + "/tools/test-programs/desktop/" + name;
}

// A child process with its standard input and output on pipes; ended (SIGTERM, then SIGKILL) and
// reaped when destroyed. Standard error goes to ours.
class Child {
 public:
  // `extra_fd`: when set, the child gets the write end of one more pipe as that descriptor number
  // (for programs that report through a numbered descriptor, like Xvfb -displayfd).
  explicit Child(std::vector<std::string> argv, std::vector<std::string> env_overrides = {},
                 std::optional<int> extra_fd = std::nullopt) {
    int in[2], out[2], extra[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    if (extra_fd && ::pipe2(extra, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (extra_fd) posix_spawn_file_actions_adddup2(&actions, extra[1], *extra_fd);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& o : env_overrides) {
        if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
      }
      if (!replaced) env_strings.push_back(entry);
    }
    for (const auto& o : env_overrides) env_strings.push_back(o);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (extra_fd) ::close(extra[1]);
    in_ = in[1];
    out_ = out[0];
    extra_ = extra[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (in_ >= 0) ::close(in_);
    end();
    if (out_ >= 0) ::close(out_);
    if (extra_ >= 0) ::close(extra_);
  }

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  bool write_line(const std::string& line) {
    std::string text = line + "\n";
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next line of standard output, or none when the deadline passes or the output ends.
  std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return read_line_from(out_, out_buffer_, timeout);
  }
  std::optional<std::string> read_extra_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return read_line_from(extra_, extra_buffer_, timeout);
  }

  // Sends a command and expects "ok".
  bool command(const std::string& line) { return write_line(line) && read_line() == "ok"; }

  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(10'000);
    }
    pid_ = -1;
  }

  // Waits for the child to end by itself; false when it is still running at the deadline.
  bool wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return false;
      ::usleep(10'000);
    }
    pid_ = -1;
    return true;
  }

 private:
  static std::optional<std::string> read_line_from(int fd, std::string& buffer,
                                                   std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (fd < 0 || left.count() <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, extra_ = -1;
  std::string out_buffer_, extra_buffer_;
};

// Polls `condition` until it holds or `timeout` passes; answers its last value. For waiting on
// another process (the window manager, the bus), never on a timer of our own.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() > deadline) return false;
    ::usleep(20'000);
  }
}

}  // namespace desktop_env
