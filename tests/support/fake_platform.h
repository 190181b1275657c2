#pragma once
// In-memory stand-ins for the operating-system services: they record what they were asked, hold
// their state, can be told to fail and can inject events.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"
#include "platform/notifier.h"
#include "platform/services.h"
#include "support/fake_browser_opener.h"
#include "support/fake_credential_store.h"
#include "support/fake_desktop.h"
#include "support/fake_system_info.h"

namespace fakes {

class FakeShortcut final : public platform::GlobalShortcut {
 public:
  bool is_registered(const platform::Shortcut& s) const override;
  quillet::Status register_shortcut(const platform::Shortcut& s) override;
  quillet::Status unregister_shortcut(const platform::Shortcut& s) override;

  void press(const platform::Shortcut& s) { deliver(s, platform::ShortcutState::Pressed); }
  void release(const platform::Shortcut& s) { deliver(s, platform::ShortcutState::Released); }

  std::optional<std::string> fail_register;  // error text for the next registrations
  std::optional<std::string> fail_unregister;
  int register_calls = 0;
  int unregister_calls = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Shortcut> registered_;
};

class FakeNotifier final : public platform::Notifier {
 public:
  quillet::Status show(const std::string& title, const std::string& body) override;
  std::optional<std::string> fail;
  std::vector<std::pair<std::string, std::string>> shown;
};

struct FakePlatform {
  std::shared_ptr<quillet::FakeClock> clock = std::make_shared<quillet::FakeClock>();
  std::shared_ptr<FakeShortcut> shortcut = std::make_shared<FakeShortcut>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  // The desktop services stay null unless a test sets them: with one set, the setup hook starts a
  // monitor thread that lives as long as the process and would outlive the fake application.
  std::shared_ptr<FakeForegroundProbe> foreground;
  std::shared_ptr<FakeBatterySaver> battery_saver;
  std::shared_ptr<FakeSessionMonitor> session;
  std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
  std::shared_ptr<FakeSystemInfo> system = std::make_shared<FakeSystemInfo>();
  std::shared_ptr<FakeBrowserOpener> browser = std::make_shared<FakeBrowserOpener>();

  platform::Services services() const {
    platform::Services s;
    s.clock = clock;
    s.shortcut = shortcut;
    s.notifier = notifier;
    s.foreground = foreground;
    s.battery_saver = battery_saver;
    s.session = session;
    s.credentials = credentials;
    s.system = system;
    s.browser = browser;
    return s;
  }
};

}  // namespace fakes
