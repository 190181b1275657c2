#pragma once
// The one way tests start other programs (servers, daemons, tools): a child process with optional
// pipes to its standard input and output, ended (SIGTERM, then SIGKILL) and reaped when destroyed.
// Header-only, so that every test executable and the benchmarks can use it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace fakes {

// Whether `program` is an executable in one of the PATH folders.
inline bool program_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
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

struct ChildOptions {
  // Added to (or replacing in) this process's environment.
  std::map<std::string, std::string> env;
  bool pipe_stdin = true;      // else the child shares ours
  bool capture_stdout = true;  // else the child writes to ours
  bool merge_stderr = false;   // standard error into the captured output too
  // When set, the child gets the write end of one more pipe as that descriptor number (for
  // programs that report through a numbered descriptor, like Xvfb -displayfd).
  std::optional<int> extra_fd;
};

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `argv` (argv[0] searched in PATH). started() tells whether that worked.
  explicit ChildProcess(std::vector<std::string> argv, ChildOptions options = {}) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, extra[2] = {-1, -1};
    if ((options.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) ||
        (options.capture_stdout && ::pipe2(out, O_CLOEXEC) != 0) ||
        (options.extra_fd && ::pipe2(extra, O_CLOEXEC) != 0)) {
      for (int fd : {in[0], in[1], out[0], out[1], extra[0], extra[1]}) {
        if (fd >= 0) ::close(fd);
      }
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (out[1] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      if (options.merge_stderr) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    }
    if (extra[1] >= 0) posix_spawn_file_actions_adddup2(&actions, extra[1], *options.extra_fd);

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      auto eq = entry.find('=');
      if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : options.env) merged[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {in[0], out[1], extra[1]}) {
      if (fd >= 0) ::close(fd);
    }
    in_ = in[1];
    out_ = out[0];
    extra_ = extra[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    close_stdin();
    end();
    for (int fd : {out_, extra_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  bool write(std::string_view text) {
    std::size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
      ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return in_ >= 0;
  }
  bool write_line(const std::string& line) { return write(line + "\n"); }
  void close_stdin() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Sends a command line and expects the answer "ok".
  bool command(const std::string& line) { return write_line(line) && read_line() == "ok"; }

  // The next line of standard output, or none when the deadline passes or the output ends.
  std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return read_line_from(out_, out_buffer_, timeout);
  }
  std::optional<std::string> read_extra_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return read_line_from(extra_, extra_buffer_, timeout);
  }
  // Standard output until it ends.
  std::string read_all() {
    std::string text = std::move(out_buffer_);
    out_buffer_.clear();
    char chunk[4096];
    for (;;) {
      ssize_t n = out_ >= 0 ? ::read(out_, chunk, sizeof chunk) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }

  // Waits for the end; answers the wait status (as waitpid gives it).
  int wait() {
    if (pid_ <= 0) return status_;
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status_;
  }
  // Waits for the child to end by itself; false when it still runs at the deadline.
  bool wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == 0) {
      if (Clock::now() > deadline) return false;
      ::usleep(10'000);
    }
    pid_ = -1;
    return true;
  }
  // SIGTERM, and SIGKILL when it has not ended after 5 seconds.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) kill_now();
  }
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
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
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int status_ = 0;
  int in_ = -1, out_ = -1, extra_ = -1;
  std::string out_buffer_, extra_buffer_;
};

}  // namespace fakes
