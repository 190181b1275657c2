#pragma once
// Where this application keeps the user's files: the data home by the XDG base-directory rule,
// and the application's own folder in it. The databases, backups, the installation identity and
// the web views' storage all live in that one folder, so every caller asks here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"
#include "util/result.h"

namespace platform {

// $XDG_DATA_HOME when it is an absolute path; otherwise (unset, empty or relative: the rule
// ignores a relative value) $HOME/.local/share when `home` is absolute; none when neither is.
// Pure, so that the rule is tested without touching the process environment.
std::optional<std::string> xdg_data_home(const char* xdg_data_home, const char* home);

// The platform's data home joined with the configuration's identifier. An identifier that cannot
// name one folder, or no data home, is an error. Thread: any.
quillet::Result<std::filesystem::path> app_data_dir(const Services& services,
                                                    std::string_view identifier);

}  // namespace platform
