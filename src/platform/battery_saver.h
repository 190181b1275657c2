#pragma once
// Whether the system's battery saver (the "power-saver" power profile) is on.

#include "util/result.h"

namespace platform {

class BatterySaver {
 public:
  virtual ~BatterySaver() = default;
  // False when the desktop has no power-profile service; an error when the service could not be
  // asked. Thread: any.
  virtual quillet::Result<bool> active() = 0;
};

}  // namespace platform
