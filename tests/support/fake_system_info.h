#pragma once
// This computer as a test describes it.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/system_info.h"

namespace fakes {

class FakeSystemInfo final : public platform::SystemInfo {
 public:
  std::optional<std::string> host_name() const override { return host; }
  std::optional<std::string> os_release() const override { return release; }
  std::optional<std::string> data_home() const override { return data; }
  std::optional<std::uint64_t> available_bytes(const std::string&) const override { return room; }

  std::optional<std::string> host = "test-host";
  std::optional<std::string> release =
      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
  std::optional<std::string> data;  // none until a test gives it a folder
  std::optional<std::uint64_t> room = std::uint64_t{1} << 30;  // on every file system alike
};

}  // namespace fakes
