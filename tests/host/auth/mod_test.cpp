// The account module inside the host: init_auth's start-up codes, its first announced state
// reaching the owner of the user's data (connected as start-up connects it) and the main window,
// and the four commands through the command table. The listener's effects state by state are in
// tests/host/app/user_data_owner_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/links.h"
#include "app/shared_state.h"
#include "auth/manager.h"
#include "auth/mod.h"
#include "companion/window_control.h"
#include "desktop/tray.h"
#include "support/fake_app.h"
#include "support/fault_vfs_files.h"
#include "support/thread_runtime.h"
#include "update/update_loop.h"
#include "util/encoding.h"

namespace {

using namespace quillet;
namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class AuthModule : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillet-authmod-" + uuid_v4());
    platform_.system->data = dir_.string();
    auto runtime = std::make_unique<fakes::ThreadRuntime>();
    runtime_ = runtime.get();
    app_.use_runtime(std::move(runtime));
    auto shared = register_shared_state(app_.state());
    gate_ = shared.gate;
    zuki_ = shared.zuki;
    connect_subsystems(app_, owner_);
    ASSERT_TRUE(create_tray(app_).ok());
  }
  void TearDown() override {
    if (auto handle = app_.state().try_get<AuthHandle>(); handle && handle->manager())
      handle->manager()->shutdown();
    runtime_->wait_until_running_at_most(0);
    fs::remove_all(dir_);
  }

  // Everything a signed-in user has: an open gate, the domain flag, a shown companion and a
  // restart-to-update request. The gate and the flag are opened as a claim opens them.
  void give_user_state() {
    zuki_->visible = true;
    owner_->data_opened(app_);
    app_.state_of<UpdateState>()->restart_requested = true;
    ASSERT_TRUE(app_.fake_window("zuki")->show().ok());
    app_.clear_emitted();
  }

  fs::path dir_;
  fakes::FakePlatform platform_;
  fakes::FakeApp app_{platform_};
  fakes::ThreadRuntime* runtime_ = nullptr;
  std::shared_ptr<UserDataOwner> owner_ = std::make_shared<UserDataOwner>();
  std::shared_ptr<TrayGate> gate_;
  std::shared_ptr<ZukiWindowState> zuki_;
};

TEST_F(AuthModule, StartUpWithoutAStoredSessionAnnouncesSignedOutOnceAndWithdrawsTheUsersState) {
  ScopedEnv origin("TAVRIN_DEV_ACCOUNT_ORIGIN", "https://accounts.invalid/");
  give_user_state();
  int menus_before = app_.fake_tray()->menu_sets;

  init_auth(app_, auth_observer(app_, owner_));
  platform_.clock->await_waiters(1);        // the keeper has finished its start-up and sleeps
  runtime_->wait_until_running_at_most(1);  // the database-closing task has run

  EXPECT_EQ(app_.emitted_text("auth://state"),
            (std::vector<std::string>{R"(main {"state":"signed_out","user":null,"error":null})"}));
  auto domain = app_.emitted_text("zuki://domain");
  ASSERT_FALSE(domain.empty());
  EXPECT_EQ(domain.front(), "zuki false");
  EXPECT_FALSE(gate_->open);
  EXPECT_FALSE(zuki_->domain_open);
  EXPECT_FALSE(app_.fake_window("zuki")->visible);
  EXPECT_FALSE(app_.state_of<UpdateState>()->restart_requested);
  EXPECT_GT(app_.fake_tray()->menu_sets, menus_before);

  auto status = app_.invoke("main", "auth_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value.dump(), R"({"state":"signed_out","user":null,"error":null})");

  // The installation identity lives in the application's data folder; the credential entry is
  // addressed by the identifier and the normalised origin.
  EXPECT_TRUE(fs::exists(dir_ / "app.tavrinapp.desktop" / "installation.json"));
  EXPECT_EQ(platform_.credentials->calls(), (std::vector<std::string>{"read"}));
}

// The installation identity is a file: it is read, and the first time written, off the event
// loop, so that a slow disk or anything under its name never holds the windows up. Until the
// account has started, its commands answer "busy" and the page hears "checking".
TEST_F(AuthModule, TheInstallationFileIsReadAndWrittenOffTheEventLoop) {
  ScopedEnv origin("TAVRIN_DEV_ACCOUNT_ORIGIN", "https://accounts.invalid/");
  fakes::RecordingFileSystem files(dir_);
  files.hold("write ");
  auto started = std::async(std::launch::async, [&] { init_auth(app_); });
  EXPECT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "init_auth waited for the installation file";
  // The keeper writes the identity on its own thread; meanwhile the account is still checking.
  files.await_held(1);
  EXPECT_EQ(app_.invoke("main", "auth_status").value["state"], "checking");

  files.release();
  started.wait();
  platform_.clock->await_waiters(1);  // the identity is kept, and the keeper sleeps
  EXPECT_EQ(app_.invoke("main", "auth_status").value["state"], "signed_out");
}

TEST_F(AuthModule, AServiceThatCannotStartHoldsItsCodeAndAnnouncesNothing) {
  struct Case {
    const char* name;
    std::string origin;
    std::function<void(fakes::FakeSystemInfo&, const fs::path& data)> arrange;
    const char* code;
  };
  const Case cases[] = {
      {"no origin in this build", "", [](auto&, auto&) {}, "not_configured"},
      {"plain http", "http://127.0.0.1:9", [](auto&, auto&) {}, "not_configured"},
      {"origin with a path", "https://accounts.invalid/v1", [](auto&, auto&) {}, "not_configured"},
      {"no data folder", "https://accounts.invalid",
       [](auto& system, auto&) { system.data.reset(); }, "storage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakePlatform platform;
    platform.system->data = dir_.string();
    c.arrange(*platform.system, dir_);
    fakes::FakeApp app(platform);
    ScopedEnv origin("TAVRIN_DEV_ACCOUNT_ORIGIN", c.origin);

    init_auth(app);
    auto handle = app.state_of<AuthHandle>();
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->startup_error());
    EXPECT_EQ(*handle->startup_error(), c.code);

    auto status = app.invoke("main", "auth_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value.dump(),
              std::string(R"({"state":"auth_error","user":null,"error":")") + c.code + "\"}");
    for (const char* command : {"auth_sign_in", "auth_sign_out", "auth_cancel_sign_in"}) {
      SCOPED_TRACE(command);
      auto answer = app.invoke("main", command);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error(), c.code);
    }
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_FALSE(current_authenticated_user(app));
    fs::remove_all(dir_);
  }
}

// An identity the start cannot make (a full disk, an unreadable file) is no longer final: the
// account starts, the gate hears why, and each sign-in tries to make the identity again; once it
// can, the sign-in goes on to the browser with it.
TEST_F(AuthModule, AnIdentityTheStartCouldNotMakeIsNamedAndMadeAgainBySignIn) {
  ScopedEnv origin("TAVRIN_DEV_ACCOUNT_ORIGIN", "https://accounts.invalid");
  struct Case {
    const char* name;
    std::optional<std::uint64_t> room;  // on the data folder's disk
    const char* code;
  };
  const Case cases[] = {
      {"a disk with room", std::uint64_t{1} << 30, "storage"},
      {"room not known", std::nullopt, "storage"},
      {"a full disk", 0, "disk_full"},
      {"a disk just short of 1 MiB", (std::uint64_t{1} << 20) - 1, "disk_full"},
      {"a disk with 1 MiB", std::uint64_t{1} << 20, "storage"},
  };
  const fs::path folder = dir_ / "app.tavrinapp.desktop";
  const fs::path identity = folder / "installation.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakePlatform platform;
    platform.system->data = dir_.string();
    platform.system->room = c.room;
    platform.browser->fail_with("no browser here");
    fakes::FakeApp app(platform);
    auto runtime = std::make_unique<fakes::ThreadRuntime>();
    fakes::ThreadRuntime* tasks = runtime.get();
    app.use_runtime(std::move(runtime));
    // The identity's file cannot be read or replaced while a folder holds its name.
    fs::create_directories(identity);

    init_auth(app);
    auto handle = app.state_of<AuthHandle>();
    ASSERT_TRUE(handle && handle->manager()) << "the account did not start";
    platform.clock->await_waiters(1);  // the keeper has finished its start-up and sleeps
    const std::string held =
        std::string(R"({"state":"auth_error","user":null,"error":")") + c.code + "\"}";
    EXPECT_EQ(app.invoke("main", "auth_status").value.dump(), held);
    EXPECT_EQ(app.emitted_text("auth://state"), (std::vector<std::string>{"main " + held}));

    // Still no room: the sign-in is accepted, tries again, ends with the same code and opens no
    // browser. The start's own event would still be the last one had the sign-in done nothing.
    const std::size_t told = app.emitted("auth://state").size();
    EXPECT_TRUE(app.invoke("main", "auth_sign_in").ok);
    tasks->wait_until_running_at_most(1);
    ASSERT_GT(app.emitted("auth://state").size(), told) << "the sign-in told the gate nothing";
    EXPECT_EQ(app.emitted("auth://state").back().payload.dump(), held);
    EXPECT_TRUE(platform.browser->opened().empty());

    // Room again: the sign-in makes the identity and takes it to the browser.
    fs::remove_all(identity);
    EXPECT_TRUE(app.invoke("main", "auth_sign_in").ok);
    tasks->wait_until_running_at_most(1);
    EXPECT_EQ(app.emitted("auth://state").back().payload.dump(),
              R"({"state":"auth_error","user":null,"error":"browser"})");
    std::ifstream in(identity);
    std::stringstream stored;
    stored << in.rdbuf();
    const std::string id = Json::parse(stored.str()).value("installation_id", "");
    EXPECT_TRUE(is_lower_hyphenated_uuid(id)) << stored.str();
    ASSERT_EQ(platform.browser->opened().size(), 1u);
    EXPECT_NE(platform.browser->opened()[0].find("device_id=" + id), std::string::npos);

    handle->manager()->shutdown();
    tasks->wait_until_running_at_most(0);
    fs::remove_all(dir_);
  }
}

TEST_F(AuthModule, CommandsReachTheManagerAndTheUserIsKnownOnlyWhileAuthenticated) {
  ScopedEnv origin("TAVRIN_DEV_ACCOUNT_ORIGIN", "https://accounts.invalid");
  platform_.browser->fail_with("no browser here");
  init_auth(app_);
  platform_.clock->await_waiters(1);
  auto manager = app_.state_of<AuthHandle>()->manager();
  ASSERT_TRUE(manager);

  auto cancel = app_.invoke("main", "auth_cancel_sign_in");
  EXPECT_TRUE(cancel.ok);
  EXPECT_TRUE(cancel.value.is_null());

  auto sign_in = app_.invoke("main", "auth_sign_in");
  EXPECT_TRUE(sign_in.ok);
  runtime_->wait_until_running_at_most(1);  // the sign-in task has ended; the keeper sleeps
  EXPECT_EQ(app_.emitted("auth://state").back().payload.dump(),
            R"({"state":"auth_error","user":null,"error":"browser"})");

  auto sign_out = app_.invoke("main", "auth_sign_out");
  EXPECT_TRUE(sign_out.ok);
  auto states = app_.emitted("auth://state");
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2].payload["state"], "signing_out");
  EXPECT_EQ(states.back().payload["state"], "signed_out");

  const AuthUser user{"3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f", std::nullopt, "Ann"};
  for (AuthStatus status : {AuthStatus::SignedIn, AuthStatus::OfflineAuthenticated}) {
    manager->set_auth_state(AuthState{status, user, std::nullopt});
    EXPECT_EQ(current_authenticated_user(app_), user);
  }
  for (AuthStatus status : {AuthStatus::SigningOut, AuthStatus::SignedOut, AuthStatus::AuthError}) {
    manager->set_auth_state(AuthState{status, std::nullopt, std::nullopt});
    EXPECT_FALSE(current_authenticated_user(app_));
  }
  manager->set_auth_state(AuthState{AuthStatus::SignedIn, user, std::nullopt});
  EXPECT_EQ(app_.invoke("main", "auth_sign_in").error(), "already_signed_in");
}

}  // namespace
