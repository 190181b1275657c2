#pragma once
// The update service's parts: the feed format, the package check, the platform key and the
// start of the installer. The feed format is described in docs/update-feed.md.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "update/update_loop.h"

namespace quillet {

inline constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
inline constexpr std::size_t kMaxPackageBytes = 256 * 1024 * 1024;

struct UpdateServiceOptions {
  HttpSettings http;
  // The feed's platform key of this build; none where no package platform fits the processor.
  std::optional<std::string> platform_key;
  // Where the installer's private folder is made; empty means $TMPDIR, else /tmp.
  std::filesystem::path temp_base;
  // Ends the process once the installer has started; empty means flush and _Exit. Tests record.
  std::function<void(int code)> end_process;
};

std::shared_ptr<UpdateService> make_update_service(UpdateServiceOptions options);

// "linux-x86_64" or "linux-aarch64"; none on any other processor.
std::optional<std::string> update_platform_key();

// A semantic version text (major.minor.patch, optional pre-release and build metadata, no
// leading zeros in numeric parts), stricter than shell::SemVer::parse alone.
bool is_semantic_version(std::string_view text);

// Reads one feed answer: the record of the release for `platform_key` when its version is
// strictly newer than `current_version`, else none.
Result<std::optional<UpdateRecord>, UpdateError> parse_update_feed(
    std::string_view body, std::string_view platform_key, std::string_view current_version);

// Checks a downloaded package against the configured public key (the "pubkey" setting text) and
// the record's signature; with `require_signed_version` the trusted comment must name the
// record's version ("version:<text>"), and a version it names must always equal it.
Result<void, UpdateError> verify_update_package(std::string_view pubkey_setting,
                                                const UpdateRecord& record,
                                                std::string_view package,
                                                bool require_signed_version);

// The installer's arguments for the configured install mode ("passive": "--passive").
Result<std::vector<std::string>, UpdateError> installer_arguments(const Json& settings);

struct StartedInstaller {
  int pid = -1;
  std::filesystem::path file;
};

// Writes `package` to a new private folder under `temp_base` (mode 0700) as an executable file
// (mode 0700) and starts it with `args`, in its own session, standard input from /dev/null. On
// failure removes what it wrote.
Result<StartedInstaller, UpdateError> start_installer(std::string_view package,
                                                      const std::vector<std::string>& args,
                                                      const std::filesystem::path& temp_base);

}  // namespace quillet
