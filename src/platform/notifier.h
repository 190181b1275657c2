#pragma once
// Desktop notifications: a title and a body, nothing else.

#include <string>

#include "util/result.h"

namespace platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Fails with the service's text when no notification server answers.
  virtual quillet::Status show(const std::string& title, const std::string& body) = 0;
};

}  // namespace platform
