#include "updater.h"

namespace quillet {

// Checking and installing are not part of this build yet; the start-up key check leaves the
// status disabled with the repository's placeholder key, so neither is reached.
std::shared_ptr<UpdateService> make_update_service() { return std::make_shared<UpdateService>(); }

void update_check_loop(shell::App&) {}

Status install_pending_update(shell::App&, const PendingUpdate&) {
  return fail_text("installing updates is not available in this build");
}

}  // namespace quillet
