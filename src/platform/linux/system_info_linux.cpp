// This computer as a Linux system describes it: gethostname(2), the os-release file and the XDG
// data folder.

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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

  // $XDG_DATA_HOME when it is an absolute path (the XDG base-directory rules ignore a
  // relative one), else ~/.local/share.
  std::optional<std::string> data_home() const override {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return std::string(x);
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
      home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
      home = pw->pw_dir;
    } else {
      return std::nullopt;
    }
    return home + "/.local/share";
  }
};

}  // namespace

std::shared_ptr<SystemInfo> make_linux_system_info() {
  return std::make_shared<LinuxSystemInfo>();
}

}  // namespace platform::linux_desktop
