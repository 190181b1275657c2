#pragma once
// What the host needs to know about this computer and this user: the computer's name, the
// operating system's release description and the user's data folder. Raw answers only; the
// account module cleans and shortens them.

#include <optional>
#include <string>

namespace platform {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The host name as the system reports it (not necessarily UTF-8); none when unavailable.
  virtual std::optional<std::string> host_name() const = 0;
  // The text of the os-release file (KEY=value lines); none when there is none to read.
  virtual std::optional<std::string> os_release() const = 0;
  // The absolute path of the per-user data folder that application folders live in; none
  // when it cannot be determined.
  virtual std::optional<std::string> data_home() const = 0;
};

}  // namespace platform
