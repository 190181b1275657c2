// Opens the sign-in page the freedesktop way: the commands listed in $BROWSER when it is set,
// else GIO's default handler for the address. Programs are started with an argument vector,
// never through a shell, and are not waited for.

#include <gio/gio.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/linux/linux_services.h"

namespace platform::linux_desktop {

namespace {}  // namespace

// One $BROWSER entry split at white space; "%s" in an argument stands for the address and "%%"
// for a percent sign; without any "%s" the address is appended as the last argument.
std::vector<std::string> browser_command_argv(const std::string& command, const std::string& url) {
  std::vector<std::string> argv;
  std::istringstream words(command);
  std::string word;
  bool placed = false;
  while (words >> word) {
    std::string arg;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == 's') {
        arg += url;
        placed = true;
        ++i;
      } else if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') {
        arg += '%';
        ++i;
      } else {
        arg += word[i];
      }
    }
    argv.push_back(std::move(arg));
  }
  if (!argv.empty() && !placed) argv.push_back(url);
  return argv;
}

namespace {

class LinuxBrowserOpener final : public BrowserOpener {
 protected:
  quillet::Status open_impl(const std::string& url) override {
    const char* list = std::getenv("BROWSER");
    if (list && *list) return open_with_browser_list(list, url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = error && error->message ? error->message : "no browser could be started";
      if (error) g_error_free(error);
      return quillet::fail_text(text);
    }
    return {};
  }

 private:
  // Entries are tried in order until one starts; the started program is left to run (GLib
  // reaps it).
  static quillet::Status open_with_browser_list(const std::string& list, const std::string& url) {
    std::string last_error = "$BROWSER names no program";
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      auto argv = browser_command_argv(list.substr(start, end - start), url);
      start = end + 1;
      if (argv.empty()) continue;
      std::vector<gchar*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      GError* error = nullptr;
      if (g_spawn_async(nullptr, cargv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                        nullptr, &error)) {
        return {};
      }
      last_error = error && error->message ? error->message : "the browser could not be started";
      if (error) g_error_free(error);
    }
    return quillet::fail_text(last_error);
  }
};

}  // namespace

std::shared_ptr<BrowserOpener> make_linux_browser_opener() {
  return std::make_shared<LinuxBrowserOpener>();
}

}  // namespace platform::linux_desktop
