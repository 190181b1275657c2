#pragma once
// The operating-system services the host uses, each behind a small interface with a real Linux
// implementation (platform/linux) and an in-memory fake (tests/support).

#include <memory>

#include "platform/browser_opener.h"
#include "platform/credential_store.h"
#include "platform/global_shortcut.h"
#include "platform/notifier.h"
#include "platform/system_info.h"
#include "util/clock.h"

namespace platform {

struct Services {
  std::shared_ptr<quillet::Clock> clock;
  std::shared_ptr<GlobalShortcut> shortcut;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<SystemInfo> system;
  std::shared_ptr<BrowserOpener> browser;
};

}  // namespace platform
