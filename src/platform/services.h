#pragma once
// The operating-system services the host uses, each behind a small interface with a real Linux
// implementation (platform/linux) and an in-memory fake (tests/support).

#include <memory>

#include "platform/battery_saver.h"
#include "platform/browser_opener.h"
#include "platform/credential_store.h"
#include "platform/foreground_probe.h"
#include "platform/global_shortcut.h"
#include "platform/notifier.h"
#include "platform/session_monitor.h"
#include "platform/system_info.h"
#include "util/clock.h"

namespace platform {

struct Services {
  std::shared_ptr<quillet::Clock> clock;
  std::shared_ptr<GlobalShortcut> shortcut;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<ForegroundProbe> foreground;
  std::shared_ptr<BatterySaver> battery_saver;
  std::shared_ptr<SessionMonitor> session;
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<SystemInfo> system;
  std::shared_ptr<BrowserOpener> browser;
};

}  // namespace platform
