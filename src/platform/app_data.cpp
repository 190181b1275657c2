/*
 * Picks the data home from the two values passed in and appends the application's folder to the
 * one the platform reports, failing when there is none.
 */
#include "platform/app_data.h"

namespace platform {

namespace {

bool absolute(const char* path) {
  return path && path[0] == '/';
}

}  // namespace

std::optional<std::string> xdg_data_home(const char* xdg_data_home, const char* home) {
  if (absolute(xdg_data_home)) return std::string(xdg_data_home);
  if (absolute(home)) return std::string(home) + "/.local/share";
  return std::nullopt;
}

quillet::Result<std::filesystem::path> app_data_dir(const Services& services,
                                                    std::string_view identifier) {
  // A slash could name a nested or absolute path, and an absolute right side of operator/ replaces
  // the data home; "." would give the data home itself and ".." its parent.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
      identifier == "..") {
    return quillet::fail_text("the application identifier cannot name a folder");
  }
  std::optional<std::string> home = services.system ? services.system->data_home() : std::nullopt;
  if (!home) return quillet::fail_text("no application-data folder");
  return std::filesystem::path(*home) / std::string(identifier);
}

}  // namespace platform
