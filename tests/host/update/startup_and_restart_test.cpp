// Update start-up (the key check, with the development overrides) and restart to update: the tray
// item per status, gate and applied session, the restart request and the installation at exit.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <future>
#include <map>

#include "app/shared_state.h"
#include "app/startup.h"
#include "desktop/tray.h"
#include "support/fake_update_service.h"
#include "support/update_fixtures.h"
#include "update/feed_and_package.h"
#include "util/encoding.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::Json;
using quillet::TraySession;
using quillet::UpdateStatus;
using S = quillet::UpdateStatus::Kind;

std::string b64(const std::string& s) {
  return quillet::base64_encode(s, quillet::Base64Alphabet::Standard);
}
// Builds the second line of a minisign public key file: 2 algorithm bytes, 8 bytes of key id and
// 32 bytes of key make the 42 that are then encoded as Base64. Another size changes only the
// length: 41 cuts the last key byte and 43 appends one \x33, so those rows of the table can fail
// for no other reason.
std::string key_line(const std::string& algorithm, std::size_t size = 42) {
  std::string bytes = algorithm + std::string(8, '\x11') + std::string(32, '\x22');
  bytes.resize(size, '\x33');
  return b64(bytes);
}
// The setting holds the Base64 of a whole key file, so the key is encoded twice: here in the
// second line, and again when a test passes this text to b64. The text is 56 + 57 = 113 bytes, so
// its Base64 ends in one '='. The unpadded row below cuts at that sign; with a length divisible by
// 3 there would be nothing to cut and the row would hold a usable key.
const std::string kKeyFile =
    "untrusted comment: minisign public key 1111111111111111\n" + key_line("Ed") + "\n";

// Takes Json rather than a string, so that the table can also pass null, a boolean, a number or an
// object as the key.
Json plugins_with_key(const Json& pubkey) {
  return Json{{"updater", {{"pubkey", pubkey}}}};
}

TEST(UpdateKey, OnlyAUsableMinisignPublicKeyEnablesUpdates) {
  struct Case {
    const char* name;
    Json plugins;
    bool usable;
  };
  // Together the rows fix the rule: white space around the setting is ignored, the rest must be
  // padded Base64 of UTF-8 text, and the second line of that text must be the Base64 of exactly 42
  // bytes that start with Ed or ED. The first line and those after the second may hold anything. A
  // carriage return after the key line is accepted, a space is not.
  const Case cases[] = {
      {"empty plugin settings", Json::object(), false},
      {"no updater entry", Json{{"other", {{"pubkey", b64(kKeyFile)}}}}, false},
      {"updater entry a string", Json{{"updater", b64(kKeyFile)}}, false},
      {"updater entry an array", Json{{"updater", Json::array({b64(kKeyFile)})}}, false},
      {"no pubkey", Json{{"updater", {{"endpoints", Json::array()}}}}, false},
      {"pubkey null", plugins_with_key(nullptr), false},
      {"pubkey a boolean", plugins_with_key(true), false},
      {"pubkey a number", plugins_with_key(5), false},
      {"pubkey an object", plugins_with_key(Json{{"key", b64(kKeyFile)}}), false},
      {"the placeholder", plugins_with_key(quillet::kUpdaterKeyPlaceholder), false},
      {"the placeholder and a line feed",
       plugins_with_key(std::string(quillet::kUpdaterKeyPlaceholder) + "\n"), false},
      {"not Base64", plugins_with_key("not*base64"), false},
      {"Base64 without padding", plugins_with_key(b64(kKeyFile).substr(0, b64(kKeyFile).find('='))),
       false},
      {"decoding not UTF-8", plugins_with_key(b64("\xff\xfe\n" + key_line("Ed") + "\n")), false},
      {"one line only", plugins_with_key(b64("untrusted comment: x\n")), false},
      {"the key line alone", plugins_with_key(b64(key_line("Ed"))), false},
      {"41 key bytes", plugins_with_key(b64("c\n" + key_line("Ed", 41) + "\n")), false},
      {"43 key bytes", plugins_with_key(b64("c\n" + key_line("Ed", 43) + "\n")), false},
      {"algorithm Xd", plugins_with_key(b64("c\n" + key_line("Xd") + "\n")), false},
      {"algorithm Ee", plugins_with_key(b64("c\n" + key_line("Ee") + "\n")), false},
      {"a space after the key line", plugins_with_key(b64("c\n" + key_line("Ed") + " \n")), false},
      {"a minisign key file", plugins_with_key(b64(kKeyFile)), true},
      {"an ED key", plugins_with_key(b64("c\n" + key_line("ED") + "\n")), true},
      {"any first line", plugins_with_key(b64("not a comment at all\n" + key_line("Ed"))), true},
      {"CRLF line ends", plugins_with_key(b64("c\r\n" + key_line("Ed") + "\r\n")), true},
      {"lines after the second", plugins_with_key(b64(kKeyFile + "junk\n\x01\n")), true},
      {"white space around the setting", plugins_with_key(" \t" + b64(kKeyFile) + "\r\n"), true},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, which would otherwise show only two booleans.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quillet::update_key_usable(c.plugins), c.usable);
  }
}

TEST(UpdateKey, DevelopmentSettingsReplaceTheFeedAndTheKey) {
  const Json repo = fakes::load_real_config().plugins;
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  };
  EXPECT_EQ(quillet::effective_plugin_settings(repo, env({})), repo);
  // A variable that is set but empty counts as not set, so an empty value cannot wipe the
  // configured feed.
  EXPECT_EQ(quillet::effective_plugin_settings(repo, env({{"TAVRIN_DEV_UPDATE_FEED", ""}})), repo);
  // The starting point for the override: the repository's own key does not enable updates, so the
  // true result further down can come only from the development key.
  EXPECT_FALSE(quillet::update_key_usable(repo));

  Json dev = quillet::effective_plugin_settings(
      repo, env({{"TAVRIN_DEV_UPDATE_FEED", "https://127.0.0.1:8443/latest.json"},
                 {"TAVRIN_DEV_UPDATE_PUBKEY", b64(kKeyFile)}}));
  // The development feed replaces the whole endpoint list instead of joining it, so no configured
  // address is asked beside it.
  EXPECT_EQ(dev["updater"]["endpoints"], Json::array({"https://127.0.0.1:8443/latest.json"}));
  EXPECT_EQ(dev["updater"]["pubkey"], b64(kKeyFile));
  EXPECT_EQ(dev["updater"]["requireSignedVersion"], true);  // the rest stays
  EXPECT_TRUE(quillet::update_key_usable(dev));

  // With no updater entry to change, the override creates one. It holds the key alone, and no
  // endpoint list is made up for it.
  Json created = quillet::effective_plugin_settings(
      Json::object(), env({{"TAVRIN_DEV_UPDATE_PUBKEY", b64(kKeyFile)}}));
  EXPECT_EQ(created, (Json{{"updater", {{"pubkey", b64(kKeyFile)}}}}));
}

// The environment belongs to the whole process, so the variable is removed after each test.
// TearDown also runs when an ASSERT has left the test body early, which a call at the end of the
// body would miss.
class InitUpdaterTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("TAVRIN_DEV_UPDATE_PUBKEY"); }
};

TEST_F(InitUpdaterTest, PlaceholderKeyLeavesUpdatesDisabledAndStartsNoTask) {
  auto service = std::make_shared<fakes::FakeUpdateService>();
  auto u = fakes::make_update_app(service);  // the repository's configuration
  auto clock = u->clock();
  {
    // The inner scope gives the mutex back before init_updater runs, since the start-up has to
    // write the status itself.
    std::lock_guard lock(u->state().mutex);
    u->state().status = {S::Idle};  // so that "disabled" is written, not left over
  }
  // Runs on a helper thread because init_updater returns only when the update task ends, if it
  // starts one. Nothing advances the fake clock here, so a started task would stay in its first
  // wait and the future would not become ready.
  auto task = std::async(std::launch::async, [&] { quillet::init_updater(*u->app); });
  ASSERT_EQ(task.wait_for(60s), std::future_status::ready) << "an update task was started";
  std::lock_guard lock(u->state().mutex);
  EXPECT_EQ(u->state().status, UpdateStatus{S::Disabled});
  EXPECT_TRUE(clock->waits().empty());
  EXPECT_TRUE(service->builds().empty());
}

TEST_F(InitUpdaterTest, DevelopmentKeyEnablesUpdatesWithThePlaceholderInTheConfiguration) {
  // Set before the app and the task exist, so that the start-up check already sees the development
  // key in place of the placeholder.
  setenv("TAVRIN_DEV_UPDATE_PUBKEY", b64(kKeyFile).c_str(), 1);
  auto service = std::make_shared<fakes::FakeUpdateService>();
  service->check_results = {std::optional(fakes::make_update_record("0.2.0"))};
  auto u = fakes::make_update_app(service);
  auto clock = u->clock();
  auto task = std::async(std::launch::async, [&] { quillet::init_updater(*u->app); });
  // The first wait call shows that the start-up is over and the task is asleep, so the status read
  // next is settled.
  ASSERT_TRUE(fakes::await_wait_calls(*clock, 1));
  {
    std::lock_guard lock(u->state().mutex);
    EXPECT_EQ(u->state().status, UpdateStatus{S::Idle});
  }
  clock->advance(60s);
  ASSERT_EQ(task.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(service->builds().size(), 1u);
  // The override must reach the updater as well as the start-up check: a build with the
  // placeholder from the configuration could not verify a package signed for the development key.
  EXPECT_EQ(service->builds()[0].settings["pubkey"], b64(kKeyFile));
}

// ---- restart to update --------------------------------------------------------------------------

const char* kRestart = "restart-update:Restart to update";
// The fake tray gives a menu item as its id, a colon and its label, with " (disabled)" added for
// one that cannot be clicked; a separator is "-".
const char* kAfterSession = "restart-update:Update ready after your session (disabled)";

// Drives the tray, the quit and the exit of one app. The table tests call SetUp again for each
// row, which replaces the app, the service, the gate and the store together, so no status, request
// or installation carries over to the next row.
class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_shared<fakes::FakeUpdateService>();
    u_ = fakes::make_update_app(service_);
    gate_ = u_->app->state_of<quillet::TrayGate>();
    store_ = u_->app->state_of<quillet::TrayStore>();
  }
  void set_status(UpdateStatus status) {
    std::lock_guard lock(u_->state().mutex);
    // Ready and its pending update are written in one hold of the lock, as the update task does
    // it. The version is read here before the status is moved away below.
    if (status.kind == S::Ready) {
      u_->state().pending =
          quillet::PendingUpdate{fakes::make_update_record(status.version), "package bytes"};
    }
    u_->state().status = std::move(status);
  }
  // What the three callers of set_gate do after a change.
  void change_gate(bool open) {
    // A result of false leaves both the request and the menu alone. Clearing the request on a
    // change means that one made before a sign-out does not come back with the next sign-in.
    if (store_->set_gate(gate_->open, open)) {
      quillet::clear_restart_request(*u_->app);
      quillet::refresh_tray(*u_->app);
    }
  }
  // Applies a tray state that is default apart from the session. Call it after change_gate: a
  // session applied earlier no longer counts once the gate has changed.
  void apply(TraySession session) {
    quillet::TrayState s;
    s.session = session;
    quillet::update_tray(*u_->app, s);
  }
  bool requested() {
    std::lock_guard lock(u_->state().mutex);
    return u_->state().restart_requested;
  }
  bool pending() {
    std::lock_guard lock(u_->state().mutex);
    return u_->state().pending.has_value();
  }
  std::vector<std::string> menu() { return u_->fake().fake_tray()->lines(); }
  // The shell's orderly exit: the exit-requested and Exit run events.
  int exit_app() { return u_->backend.run(*u_->app, quillet::handle_run_event); }
  // Lets the quit watchdog that request_quit started run out on the fake clock.
  void finish_watchdog() {
    auto clock = u_->clock();
    // The watchdog must already be waiting when the clock moves, or the two seconds would pass
    // before its wait began and it would never run out. The loop then waits for the exit call,
    // which comes from another thread.
    clock->await_waiters(1);
    clock->advance(2s);
    while (u_->fake().exit_calls() == 0) std::this_thread::yield();
  }

  std::shared_ptr<fakes::FakeUpdateService> service_;
  std::unique_ptr<fakes::UpdateApp> u_;
  std::shared_ptr<quillet::TrayGate> gate_;
  std::shared_ptr<quillet::TrayStore> store_;
};

TEST_F(RestartTest, TrayItemFollowsStatusGateAndAppliedSession) {
  using Applied = std::optional<TraySession>;  // none: nothing applied since the gate changed
  struct Case {
    const char* name;
    UpdateStatus status;
    bool gate;
    Applied applied;
    const char* item;  // the menu line, or null for no item
  };
  const Case cases[] = {
      {"disabled", {S::Disabled}, true, TraySession::None, nullptr},
      {"idle", {S::Idle}, true, TraySession::None, nullptr},
      {"checking", {S::Checking}, true, TraySession::None, nullptr},
      {"up to date", {S::UpToDate}, true, TraySession::None, nullptr},
      {"downloading", {S::Downloading, "0.2.0"}, true, TraySession::None, nullptr},
      {"failed",
       {S::Failed, "", quillet::UpdateFailureKind::Network},
       true,
       TraySession::None,
       nullptr},
      {"ready, gate closed", {S::Ready, "0.2.0"}, false, std::nullopt, nullptr},
      {"ready, no session", {S::Ready, "0.2.0"}, true, TraySession::None, kRestart},
      {"ready, running", {S::Ready, "0.2.0"}, true, TraySession::Running, kAfterSession},
      {"ready, paused", {S::Ready, "0.2.0"}, true, TraySession::Paused, kAfterSession},
      {"ready, distracted", {S::Ready, "0.2.0"}, true, TraySession::Distracted, kAfterSession},
      {"ready, break", {S::Ready, "0.2.0"}, true, TraySession::Break, kAfterSession},
      {"ready, away", {S::Ready, "0.2.0"}, true, TraySession::Away, kAfterSession},
      {"ready, nothing applied since the gate opened",
       {S::Ready, "0.2.0"},
       true,
       std::nullopt,
       kAfterSession},
  };
  // Each row sets the status, then the gate, then the session. A row without a session skips the
  // last step, and with an open gate it must then show the disabled item: an unknown session is
  // treated like a running one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_status(c.status);
    change_gate(c.gate);
    if (c.applied) apply(*c.applied);
    // set_status does not touch the tray, so the menu is rebuilt here whatever the helpers before
    // it did.
    quillet::refresh_tray(*u_->app);
    auto lines = menu();
    auto item = quillet::update_tray_item(*u_->app);
    // Neither the item function nor the menu may offer anything. The search matches the start of
    // the line, so it finds the item under either label.
    if (!c.item) {
      EXPECT_FALSE(item.has_value());
      EXPECT_EQ(
          std::count_if(lines.begin(), lines.end(),
                        [](const std::string& l) { return l.rfind("restart-update", 0) == 0; }),
          0);
      continue;
    }
    ASSERT_TRUE(item.has_value());
    // The std::string makes this a comparison of text instead of two pointers.
    EXPECT_EQ(item->enabled, std::string(c.item) == kRestart);
    // Directly before the separator that precedes Quit.
    ASSERT_GE(lines.size(), 3u);
    // The size check above keeps this subtraction from wrapping round, as size() is unsigned. The
    // menu has to end with the item, "-" and the Quit line.
    EXPECT_EQ(lines[lines.size() - 3], c.item);
    EXPECT_EQ(lines[lines.size() - 2], "-");
    EXPECT_EQ(lines.back(), "quit:Quit TAVRIN");
  }
}

TEST_F(RestartTest, RestartRequestsQuitAndTheExitInstallsThePendingUpdate) {
  set_status({S::Ready, "0.2.0"});
  change_gate(true);
  apply(TraySession::None);
  ASSERT_EQ(menu()[menu().size() - 3], kRestart);

  // The click only records the request and asks the main window to quit; the installation belongs
  // to the exit run further down.
  u_->fake().fake_tray()->click("restart-update");
  EXPECT_TRUE(requested());
  auto quits = u_->fake().emitted("app://quit-requested");
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0].target, "main");
  finish_watchdog();
  EXPECT_EQ(u_->fake().exit_code(), 0);

  // The exit events are run by hand after the watchdog has asked for the exit. This is where the
  // request is checked again and the package handed to the service.
  EXPECT_EQ(exit_app(), 0);
  auto installs = service_->installs();
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].record, fakes::make_update_record("0.2.0"));
  EXPECT_EQ(installs[0].package, "package bytes");
  EXPECT_EQ(installs[0].settings.at("windows").at("installMode"), "passive");
  // Both are used up by the exit, so a second exit event would find nothing to install.
  EXPECT_FALSE(pending());
  EXPECT_FALSE(requested());
}

TEST_F(RestartTest, StaleOrRefusedClicksOnlyRefreshTheTray) {
  struct Case {
    const char* name;
    UpdateStatus status;
    TraySession session;
  };
  const Case cases[] = {
      {"a session started after the menu was built", {S::Ready, "0.2.0"}, TraySession::Running},
      {"paused", {S::Ready, "0.2.0"}, TraySession::Paused},
      {"not ready", {S::Downloading, "0.2.0"}, TraySession::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_status(c.status);
    change_gate(true);
    apply(c.session);
    // Counted after the set-up, which rebuilds the menu itself, so that the refused call must
    // account for exactly one more.
    int sets = u_->fake().fake_tray()->menu_sets;
    // Called directly, because in these rows the menu has no enabled item to click. This tests the
    // check inside the function, which matters when the menu shown is older than the state.
    quillet::restart_to_update(*u_->app);
    EXPECT_FALSE(requested());
    EXPECT_TRUE(u_->fake().emitted("app://quit-requested").empty());
    EXPECT_EQ(u_->fake().fake_tray()->menu_sets, sets + 1);
    EXPECT_EQ(u_->fake().exit_calls(), 0);
  }
}

TEST_F(RestartTest, ClosedGateDoesNotDispatchTheItem) {
  // The gate has not been opened since SetUp. The click sends the item's id although the menu has
  // no such item, and not one event of any name may follow.
  set_status({S::Ready, "0.2.0"});
  u_->fake().fake_tray()->click("restart-update");
  EXPECT_FALSE(requested());
  EXPECT_TRUE(u_->fake().emitted().empty());
}

TEST_F(RestartTest, ExitInstallsOnlyWhenTheRequestAndItsConditionsStillHold) {
  struct Case {
    const char* name;
    std::function<void()> after_request;  // what happens between the click and the exit
    bool request = true;
    bool installed = false;
  };
  // The lambdas capture this, not the members' values, so they act on the app that SetUp has just
  // made for their row. In the row that signs out and in again, the tray ends as it was at the
  // click, yet nothing is installed because closing the gate cleared the request. The last row
  // goes round change_gate, so the request survives and the exit must check the gate itself.
  const Case cases[] = {
      {"nothing changed", [] {}, true, true},
      {"plain quit without the request", [] {}, false, false},
      {"signed out before the exit", [this] { change_gate(false); }, true, false},
      {"signed out and in again",
       [this] {
         change_gate(false);
         change_gate(true);
         apply(TraySession::None);
       },
       true, false},
      {"a focus session started", [this] { apply(TraySession::Running); }, true, false},
      {"the gate closed without clearing the request (a click racing the change)",
       [this] { store_->set_gate(gate_->open, false); }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_status({S::Ready, "0.2.0"});
    change_gate(true);
    apply(TraySession::None);
    if (c.request) {
      quillet::restart_to_update(*u_->app);
      ASSERT_TRUE(requested());
      finish_watchdog();
    } else {
      // The ordinary Quit item also starts the watchdog, so both branches reach the exit in the
      // same way and differ only in the request.
      u_->fake().fake_tray()->click("quit");
      finish_watchdog();
    }
    c.after_request();
    EXPECT_EQ(exit_app(), 0);
    EXPECT_EQ(service_->installs().size(), c.installed ? 1u : 0u);
    EXPECT_FALSE(requested()) << "the request is consumed at the exit";
    // The request goes in every row, but the pending update goes only when it is installed; a
    // refused installation leaves it stored.
    EXPECT_EQ(pending(), !c.installed);
  }
}

TEST_F(RestartTest, FailedInstallationLetsTheApplicationExitNormally) {
  service_->install_error =
      quillet::UpdateError{quillet::UpdateError::Kind::InstallerStart, "refused"};
  set_status({S::Ready, "0.2.0"});
  change_gate(true);
  apply(TraySession::None);
  quillet::restart_to_update(*u_->app);
  finish_watchdog();
  EXPECT_EQ(exit_app(), 0);
  EXPECT_EQ(service_->installs().size(), 1u);
  // The update is taken out of the state before its installer starts, so a failed start does not
  // put it back. The single exit call is the watchdog's: the failure neither asks for another exit
  // nor changes the code 0.
  EXPECT_FALSE(pending());
  EXPECT_EQ(u_->fake().exit_calls(), 1);
}

// The real service at the exit: the verified package starts as the installer in passive mode and
// the process is ended with code 0.
TEST(InstallAtExit, RealServiceStartsThePackageAndEndsTheProcess) {
  fakes::TempDir base, elsewhere;
  fs::path marker = elsewhere.path() / "installer-ran";
  std::vector<int> ended;
  quillet::UpdateServiceOptions options;
  options.platform_key = "linux-x86_64";
  options.temp_base = base.path();
  // Replaces the real end of the process, which would take the test runner with it, and records
  // the code. The vector is captured by reference and is therefore declared before the app that
  // holds the options.
  options.end_process = [&](int code) { ended.push_back(code); };
  auto u = fakes::make_update_app(quillet::make_update_service(options));
  {
    std::lock_guard lock(u->state().mutex);
    u->state().status = {S::Ready, "0.2.0"};
    // The package is a shell script that writes each of its arguments on a line of its own to the
    // marker file, so the file shows how the installer was called.
    u->state().pending =
        quillet::PendingUpdate{fakes::make_update_record("0.2.0"),
                               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + "'\n"};
    // Sets the request directly, without a click, a quit event or a watchdog. The exit still needs
    // the open gate and an applied state without a session, which the next lines supply in that
    // order.
    u->state().restart_requested = true;
  }
  auto gate = u->app->state_of<quillet::TrayGate>();
  u->app->state_of<quillet::TrayStore>()->set_gate(gate->open, true);
  quillet::update_tray(*u->app, quillet::TrayState{});

  quillet::handle_run_event(*u->app, shell::RunEvent::Exit);
  EXPECT_EQ(ended, std::vector<int>{0});
  int status = 0;
  // Waits for the installer, a child of this process, so that the marker is complete before it is
  // read. The -1 accepts any child, which works as long as the test has started no other.
  ASSERT_GT(waitpid(-1, &status, 0), 0);
  EXPECT_EQ(fakes::read_file(marker), "--passive\n");
}

}  // namespace
