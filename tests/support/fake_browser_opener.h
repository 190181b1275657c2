#pragma once
// A browser opener that records the addresses it is given and hands each to a test's action (for
// example a development browser started as a process). It can be told to fail.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser_opener.h"

namespace fakes {

class FakeBrowserOpener final : public platform::BrowserOpener {
 public:
  std::vector<std::string> opened() const;
  // Replaces the action; runs on the thread that opens the address, which waits for it.
  void on_open(std::function<void(const std::string&)> action);
  void fail_with(std::optional<std::string> text);

 protected:
  quillet::Status open_impl(const std::string& url) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::function<void(const std::string&)> action_;
  std::optional<std::string> fail_;
};

}  // namespace fakes
