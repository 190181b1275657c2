#pragma once
// Single instance over a Unix-domain socket named after the identifier. The first process holds
// an exclusive lock and listens; a later launch connects, hands over its arguments and working
// directory, waits for the first's answer that it has them, and ends. The runtime folder differs
// between login sessions (or is missing), so the first process also locks a file in the user's data
// folder that names its socket: a launch with another runtime folder hands over to that socket, or
// fails when nobody answers there.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "util/result.h"

namespace shell {

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  enum class Role { Primary, Secondary };

  // `dir` holds the socket and its lock (the user's runtime folder); `data_dir`, when given, the
  // lock of the user's data (a data folder that cannot hold it, such as a read-only one, is left
  // to the database's own open to report). As Secondary, the arguments have already been handed
  // over when this returns.
  static quillet::Result<std::unique_ptr<SingleInstance>> acquire(
      const std::string& dir, const std::string& identifier, const std::vector<std::string>& args,
      const std::string& data_dir = {});

  ~SingleInstance();
  Role role() const { return role_; }
  // Primary only: starts accepting hand-overs on a thread of its own; `handler` runs there.
  void listen(Handler handler);
  const std::string& socket_path() const { return socket_path_; }

  // The folder for the socket: $XDG_RUNTIME_DIR (`xdg_runtime_dir`) when it is an absolute
  // path, else "run" in the user's data folder, made private; an error without either.
  static quillet::Result<std::string> default_dir(const char* xdg_runtime_dir,
                                                  const std::string& data_dir);

 private:
  SingleInstance() = default;
  // Takes the lock of the user's data, or hands over to its owner (the role turns Secondary).
  quillet::Status lock_data(const std::string& data_dir, const std::vector<std::string>& args);
  // The listening thread's body: reads hand-overs side by side until woken.
  void serve(const Handler& handler);
  Role role_ = Role::Primary;
  int lock_fd_ = -1;
  int data_lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::string socket_path_;
  std::thread thread_;
};

// The text of a launch that finds the user's data held by a process that does not answer.
inline constexpr const char* kDataInUseText =
    "the user's data is in use by another start of the app that does not answer";
// The text of a launch whose running instance takes the hand-over but never answers it.
inline constexpr const char* kNoAnswerText =
    "another start of the app holds the single-instance lock but does not answer";

// Hand-over wire format: NUL-separated fields (cwd first, then each argument), at most 64 KiB.
std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args);
bool decode_handover(const std::string& bytes, std::string& cwd, std::vector<std::string>& args);

}  // namespace shell
