#pragma once
// Opens a web address in the user's default browser. Only http and https addresses with a host
// are handed to a backend; the host builds every address it opens itself.

#include <string>

#include "util/result.h"

namespace platform {

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  // Fails when the address is not an http(s) URL with a host, or when no browser could be
  // started. Success means a browser was started, not that the page loaded. Thread: any.
  quillet::Status open(const std::string& url);

 protected:
  virtual quillet::Status open_impl(const std::string& url) = 0;
};

}  // namespace platform
