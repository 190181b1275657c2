// This computer as a Linux system describes it: gethostname(2), the os-release file, the XDG
// data folder and statvfs(3).

#include <limits.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/app_data.h"
#include "platform/linux/linux_services.h"

namespace platform::linux_desktop {

namespace {

std::optional<std::string> read_small_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

class LinuxSystemInfo final : public SystemInfo {
 public:
  std::optional<std::string> host_name() const override {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
    return std::string(buf);
  }

  // /etc/os-release, and /usr/lib/os-release where the first is missing (os-release(5)).
  std::optional<std::string> os_release() const override {
    if (auto text = read_small_file("/etc/os-release")) return text;
    return read_small_file("/usr/lib/os-release");
  }

  // The XDG rule of platform/app_data.h, with the password database's home folder where $HOME
  // is unset or not absolute.
  std::optional<std::string> data_home() const override {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    return xdg_data_home(std::getenv("XDG_DATA_HOME"), home);
  }

  // f_bavail: the blocks left to a user without the file system's reserve, which is what the
  // user's own writes can take.
  std::optional<std::uint64_t> available_bytes(const std::string& path) const override {
    for (std::filesystem::path p(path); !p.empty(); p = p.parent_path()) {
      struct statvfs st {};
      if (::statvfs(p.c_str(), &st) == 0) {
        return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
      }
      if (errno != ENOENT || p == p.parent_path()) return std::nullopt;
    }
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<SystemInfo> make_linux_system_info() {
  return std::make_shared<LinuxSystemInfo>();
}

}  // namespace platform::linux_desktop
