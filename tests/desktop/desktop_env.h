#pragma once
// Helpers of the desktop-signal functional tests: the test programs, child processes spoken to
// over pipes, and waiting on another process.

#include <unistd.h>

#include <chrono>
#include <string>

#include "support/child_process.h"

namespace desktop_env {

using Clock = std::chrono::steady_clock;

inline bool on_path(const std::string& program) {
  return fakes::program_on_path(program);
}

inline std::string test_program(const std::string& name) {
  return std::string(QUILLET_BINARY_DIR) + "/tools/test-programs/desktop/" + name;
}

using Child = fakes::ChildProcess;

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
