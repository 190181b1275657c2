#pragma once
// What the host needs to know about this computer and this user: the computer's name, the
// operating system's release description, the user's data folder and the room left on its disk.
// Raw answers only; the account module cleans and shortens them.

#include <cstdint>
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
  // The bytes this user may still write on the file system that holds `path`, or its nearest
  // folder that exists; none when that cannot be told. Thread: any.
  virtual std::optional<std::uint64_t> available_bytes(const std::string& path) const = 0;
};

}  // namespace platform
