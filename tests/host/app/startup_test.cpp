// Start-up order, the setup hook, quit and its watchdog, second launch (also one with another
// runtime folder) and the run events.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/links.h"
#include "app/shared_state.h"
#include "app/startup.h"
#include "auth/mod.h"
#include "companion/window_control.h"
#include "data/kept_drafts.h"
#include "data/user_database.h"
#include "desktop/desktop_state.h"
#include "desktop/tray.h"
#include "shell/single_instance.h"
#include "shell/sql_service.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "update/update_loop.h"

namespace {

using fakes::FakeApp;
using fakes::FakeBackend;
using fakes::FakePlatform;

using fakes::TempDir;

quillet::HostEnvironment env_for(FakeBackend& backend, const FakePlatform& platform,
                                 const TempDir& dir) {
  quillet::HostEnvironment env;
  env.backend = &backend;
  env.platform = platform.services();
  env.config_text = fakes::real_config_text();
  env.runtime_dir = dir.path().string();
  return env;
}

TEST(StartUp, RegistersStateInOrderAndRunsSetupSteps) {
  FakePlatform platform;
  FakeBackend backend(platform);
  TempDir dir;
  int code = quillet::run(env_for(backend, platform, dir));
  EXPECT_EQ(code, 0);
  ASSERT_NE(backend.app, nullptr);
  FakeApp& app = *backend.app;

  std::vector<std::type_index> expected_state = {
      typeid(quillet::UpdateState),     typeid(quillet::TrayStore),
      typeid(quillet::TrayGate),        typeid(quillet::ActiveDatabase),
      typeid(quillet::ZukiWindowState), typeid(quillet::DesktopState),
      typeid(quillet::KeptDrafts),      typeid(quillet::AuthHandle)};
  EXPECT_EQ(app.state().order(), expected_state);

  std::vector<std::type_index> expected_services = {
      typeid(shell::SingleInstance), typeid(shell::SqlService), typeid(platform::GlobalShortcut),
      typeid(platform::Notifier), typeid(quillet::UpdateService)};
  EXPECT_EQ(app.service_order(), expected_services);

  // The tray exists with its start-up menu; updates stay disabled with the placeholder key.
  ASSERT_NE(app.fake_tray(), nullptr);
  EXPECT_EQ(app.fake_tray()->id(), "quillet-tray");
  EXPECT_EQ(app.fake_tray()->tooltip, "TAVRIN");
  EXPECT_EQ(app.fake_tray()->lines(),
            (std::vector<std::string>{"show:Show TAVRIN", "-", "quit:Quit TAVRIN"}));
  EXPECT_EQ(app.state_of<quillet::UpdateState>()->status.kind,
            quillet::UpdateStatus::Kind::Disabled);
  EXPECT_EQ(backend.run_events,
            (std::vector<shell::RunEvent>{shell::RunEvent::ExitRequested, shell::RunEvent::Exit}));
}

// The first paint waits for nothing but the seams: until the main page has loaded there is no
// tray and no account, and the page hears "checking" rather than an error.
TEST(StartUp, TrayAndAccountStartOnlyAfterTheFirstPaint) {
  FakePlatform platform;
  FakeBackend backend(platform);
  backend.hold_first_paint = true;
  TempDir dir;
  ASSERT_EQ(quillet::run(env_for(backend, platform, dir)), 0);
  FakeApp& app = *backend.app;

  EXPECT_EQ(app.fake_tray(), nullptr);
  EXPECT_EQ(app.state().try_get<quillet::AuthHandle>(), nullptr);
  auto status = app.invoke("main", "auth_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value["state"], "checking");
  // The seams are connected already: a tray made later is driven through them.
  EXPECT_TRUE(app.state_of<quillet::TrayStore>()->links.show_main_window != nullptr);

  ASSERT_TRUE(app.after_first_paint_hook(app).ok());
  ASSERT_NE(app.fake_tray(), nullptr);
  EXPECT_EQ(app.fake_tray()->lines(),
            (std::vector<std::string>{"show:Show TAVRIN", "-", "quit:Quit TAVRIN"}));
  EXPECT_NE(app.state().try_get<quillet::AuthHandle>(), nullptr);
}

TEST(StartUp, FailedTrayStopsSetupBeforeTheLaterSteps) {
  FakePlatform platform;
  FakeBackend backend(platform);
  TempDir dir;
  // The fake app is created inside run; make tray creation fail through the backend's build.
  struct FailingTrayBackend : FakeBackend {
    using FakeBackend::FakeBackend;
    quillet::Result<std::shared_ptr<shell::App>> build(shell::BuildSpec spec) override {
      auto app = FakeBackend::build(std::move(spec));
      if (app.ok()) this->app->fail_create_tray = "no tray host";
      return app;
    }
  } failing(platform);
  auto env = env_for(failing, platform, dir);
  EXPECT_NE(quillet::run(std::move(env)), 0);
  ASSERT_FALSE(failing.setup_result.ok());
  EXPECT_EQ(failing.setup_result.error().text, "no tray host");
  EXPECT_EQ(failing.app->state().try_get<quillet::AuthHandle>(), nullptr);
}

// A start that finds the user's data held by a start that does not answer ends before any window
// and tells the user why, on the screen, not only on standard error.
TEST(StartUp, DataInUseIsToldOnTheScreenAndBuildsNothing) {
  FakePlatform platform;
  FakeBackend backend(platform);
  TempDir run, home;
  platform.system->data = home.path().string();
  const auto data = home / "app.tavrinapp.desktop";
  std::filesystem::create_directories(data);
  int held = ::open((data / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  auto env = env_for(backend, platform, run);
  std::vector<quillet::StartFailure> told;
  env.tell_start_failure = [&](const quillet::StartFailure& f) { told.push_back(f); };
  testing::internal::CaptureStderr();
  EXPECT_EQ(quillet::run(std::move(env)), 1);
  std::string err = testing::internal::GetCapturedStderr();
  ::close(held);
  EXPECT_EQ(backend.app, nullptr);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "Tavrin is already open");
  EXPECT_NE(told[0].text.find("in use"), std::string::npos) << told[0].text;
  EXPECT_NE(err.find(shell::kDataInUseText), std::string::npos) << err;
}

TEST(StartUp, StartFailuresAreToldInWords) {
  struct Case {
    std::string error;
    std::string title;
    std::string text_has;
  };
  const Case cases[] = {
      {shell::kDataInUseText, "Tavrin is already open", "Your Tavrin data is in use"},
      {shell::kNoAnswerText, "Tavrin is already open", "Your Tavrin data is in use"},
      {"single instance: the folder /x is not a private folder of this user",
       "Tavrin couldn't start", "not a private folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto told = quillet::start_failure_text(c.error);
    EXPECT_EQ(told.title, c.title);
    EXPECT_NE(told.text.find(c.text_has), std::string::npos) << told.text;
  }
}

TEST(StartUp, BadConfigurationStopsBeforeAnythingStarts) {
  FakePlatform platform;
  FakeBackend backend(platform);
  TempDir dir;
  auto env = env_for(backend, platform, dir);
  env.config_text = R"({"productName": "Tavrin"})";
  testing::internal::CaptureStderr();
  EXPECT_NE(quillet::run(std::move(env)), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("error while running Quillet"), std::string::npos) << err;
  EXPECT_EQ(backend.app, nullptr);
}

// The executable ends the process from inside `run`, while the application and its state still
// exist: the detached watchdog and monitor threads keep using them until the process is gone.
TEST(StartUp, EndsTheProcessWhileTheApplicationStillExists) {
  FakePlatform platform;
  FakeBackend backend(platform);
  TempDir dir;
  auto env = env_for(backend, platform, dir);
  std::vector<int> ended;
  bool state_reachable = false;
  env.end_process = [&](int code) {
    ended.push_back(code);
    state_reachable =
        backend.app != nullptr && backend.app->state().try_get<quillet::TrayStore>() != nullptr;
  };
  EXPECT_EQ(quillet::run(std::move(env)), 0);
  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_TRUE(state_reachable);
}

// A piece of shared state left out of the registration is a wiring mistake: the first setup
// step stops start-up naming its type, before any seam is connected or anything starts.
TEST(StartUp, SharedStateLeftOutStopsStartUpNamingItsType) {
  using Register = void (*)(shell::StateRegistry&);
  struct Piece {
    const char* type;
    Register add;
  };
  const Piece pieces[] = {
      {"quillet::UpdateState", [](shell::StateRegistry& r) { r.emplace<quillet::UpdateState>(); }},
      {"quillet::TrayStore", [](shell::StateRegistry& r) { r.emplace<quillet::TrayStore>(); }},
      {"quillet::TrayGate", [](shell::StateRegistry& r) { r.emplace<quillet::TrayGate>(); }},
      {"quillet::ActiveDatabase",
       [](shell::StateRegistry& r) { r.emplace<quillet::ActiveDatabase>(); }},
      {"quillet::ZukiWindowState",
       [](shell::StateRegistry& r) { r.emplace<quillet::ZukiWindowState>(); }},
      {"quillet::DesktopState",
       [](shell::StateRegistry& r) { r.emplace<quillet::DesktopState>(); }},
      {"quillet::KeptDrafts", [](shell::StateRegistry& r) { r.emplace<quillet::KeptDrafts>(); }},
  };
  for (const Piece& left_out : pieces) {
    SCOPED_TRACE(left_out.type);
    FakeApp app;
    for (const Piece& p : pieces) {
      if (&p != &left_out) p.add(app.state());
    }
    quillet::Status st = quillet::setup_app(app, std::make_shared<quillet::UserDataOwner>());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, std::string("shared state ") + left_out.type + " is not registered");
    if (auto store = app.state().try_get<quillet::TrayStore>()) {
      EXPECT_FALSE(store->links.show_main_window) << "no seam is connected";
    }
  }

  FakeApp complete;
  quillet::register_shared_state(complete.state());
  EXPECT_TRUE(quillet::setup_app(complete, std::make_shared<quillet::UserDataOwner>()).ok());
}

// After start-up has checked them all, a module that finds a piece missing meets a wiring mistake
// it cannot answer for: it stops the process naming the type instead of carrying on quietly.
TEST(SharedStateDeathTest, AModuleThatFindsAPieceMissingStopsNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* type;
    void (*use)(FakeApp&);
  };
  const Case cases[] = {
      {"quillet::UpdateState", [](FakeApp& a) { quillet::clear_restart_request(a); }},
      {"quillet::TrayStore", [](FakeApp& a) { (void)quillet::tray_gate_open(a); }},
      {"quillet::ActiveDatabase", [](FakeApp& a) { quillet::close_active_database_and_wait(a); }},
      {"quillet::ZukiWindowState", [](FakeApp& a) { (void)quillet::get_zuki_visible(a); }},
      {"quillet::DesktopState", [](FakeApp& a) { (void)quillet::get_desktop_state(a); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_DEATH(
        {
          FakeApp app;
          c.use(app);
        },
        std::string("shared state ") + c.type + " is not registered");
  }
}

TEST(StartUp, SecondLaunchHandsOverAndEnds) {
  TempDir dir;
  auto first = shell::SingleInstance::acquire(dir.path().string(), "app.tavrinapp.desktop", {});
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first.value()->role(), shell::SingleInstance::Role::Primary);
  std::promise<std::vector<std::string>> got;
  first.value()->listen([&](std::vector<std::string> args, std::string) { got.set_value(args); });

  FakePlatform platform;
  FakeBackend backend(platform);
  auto env = env_for(backend, platform, dir);
  env.args = {"--flag", "with space"};
  EXPECT_EQ(quillet::run(std::move(env)), 0);
  EXPECT_EQ(backend.app, nullptr) << "a second launch must not build windows";
  EXPECT_EQ(got.get_future().get(), (std::vector<std::string>{"--flag", "with space"}));
}

TEST(SecondInstance, ShowsTheMainWindow) {
  FakeApp app;
  auto main = app.fake_window("main");
  main->minimized = true;
  quillet::handle_second_instance(app, {"ignored"}, "/");
  EXPECT_EQ(main->ops, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

class QuitTest : public testing::Test {
 protected:
  void SetUp() override {
    quillet::register_shared_state(app.state());
    quillet::connect_subsystems(app, std::make_shared<quillet::UserDataOwner>());
  }
  FakeApp app;
};

TEST_F(QuitTest, CloseOfMainAsksThePageAndTheWatchdogExitsAfterTwoSeconds) {
  shell::WindowEvent close{shell::WindowEvent::Kind::CloseRequested};
  quillet::handle_window_event(app, "main", close);
  EXPECT_TRUE(close.prevent_close);
  ASSERT_EQ(app.emitted("app://quit-requested").size(), 1u);
  EXPECT_EQ(app.emitted("app://quit-requested")[0].target, "main");
  EXPECT_EQ(app.exit_calls(), 0);

  app.fake.clock->await_waiters(1);
  app.fake.clock->advance(std::chrono::milliseconds(1999));
  EXPECT_EQ(app.exit_calls(), 0);
  app.fake.clock->advance(std::chrono::milliseconds(1));
  app.await_exit_calls(1);
  EXPECT_EQ(app.exit_code(), 0);
}

// A termination signal or the session's end reaches the hook as a quit request from outside: it
// asks the page to save and quit, as a close does, rather than ending the loop with typing unsaved.
TEST_F(QuitTest, QuitRequestFromOutsideAsksThePageLikeAClose) {
  quillet::handle_run_event(app, shell::RunEvent::QuitRequested);
  ASSERT_EQ(app.emitted("app://quit-requested").size(), 1u);
  EXPECT_EQ(app.emitted("app://quit-requested")[0].target, "main");
  EXPECT_EQ(app.exit_calls(), 0);
  app.fake.clock->await_waiters(1);
  app.fake.clock->advance(std::chrono::seconds(2));
  app.await_exit_calls(1);
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(QuitTest, TwoClosesArmTwoWatchdogsAndStillExitWithZero) {
  quillet::request_quit(app);
  quillet::request_quit(app);
  EXPECT_EQ(app.emitted("app://quit-requested").size(), 2u);
  app.fake.clock->await_waiters(2);
  app.fake.clock->advance(std::chrono::seconds(2));
  app.await_exit_calls(2);
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(QuitTest, UndeliverableQuitEventExitsAtOnceWithoutWatchdog) {
  app.failing_emit_targets = {"main"};
  quillet::request_quit(app);
  EXPECT_EQ(app.exit_code(), 0);
  EXPECT_EQ(app.fake.clock->waiters(), 0u);
}

TEST_F(QuitTest, CloseOfZukiOnlyHidesIt) {
  auto flags = app.state_of<quillet::ZukiWindowState>();
  flags->visible = true;
  shell::WindowEvent close{shell::WindowEvent::Kind::CloseRequested};
  quillet::handle_window_event(app, "zuki", close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(flags->visible);
  EXPECT_EQ(app.fake_window("zuki")->ops.back(), "hide");
  ASSERT_EQ(app.emitted("zuki://visibility").size(), 1u);
  EXPECT_EQ(app.emitted("zuki://visibility")[0].target, "*");
  EXPECT_EQ(app.emitted("zuki://visibility")[0].payload, quillet::Json(false));
  EXPECT_TRUE(app.emitted("app://quit-requested").empty());
}

TEST_F(QuitTest, OtherWindowEventsAndLabelsAreIgnored) {
  shell::WindowEvent moved{shell::WindowEvent::Kind::Moved};
  quillet::handle_window_event(app, "main", moved);
  shell::WindowEvent close{shell::WindowEvent::Kind::CloseRequested};
  quillet::handle_window_event(app, "other", close);
  EXPECT_FALSE(moved.prevent_close);
  EXPECT_FALSE(close.prevent_close);
  EXPECT_TRUE(app.emitted().empty());
}

TEST_F(QuitTest, QuitAppExitsWithZeroAndAnswersNull) {
  auto answer = app.invoke("main", "quit_app");
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(app.exit_code(), 0);
}

}  // namespace

namespace {

// Two starts with different runtime folders (another login session, no XDG_RUNTIME_DIR) share
// the user's data folder: the later one finds the first through the data folder's lock.
TEST(SingleInstanceData, ALaunchWithAnotherRuntimeFolderHandsOverThroughTheDataLock) {
  fakes::TempDir first_run, second_run, data;
  auto first = shell::SingleInstance::acquire(first_run.path().string(), "app.tavrinapp.desktop",
                                              {}, data.path().string());
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first.value()->role(), shell::SingleInstance::Role::Primary);
  std::promise<std::vector<std::string>> got;
  first.value()->listen([&](std::vector<std::string> args, std::string) { got.set_value(args); });

  auto second = shell::SingleInstance::acquire(second_run.path().string(), "app.tavrinapp.desktop",
                                               {"--shown"}, data.path().string());
  ASSERT_TRUE(second.ok()) << second.error().text;
  EXPECT_EQ(second.value()->role(), shell::SingleInstance::Role::Secondary);
  EXPECT_EQ(got.get_future().get(), std::vector<std::string>{"--shown"});
}

// A data lock whose holder never answers (it names no socket) is refused in words of its own
// rather than opened beside it; a data folder that cannot hold the lock leaves the start alone.
TEST(SingleInstanceData, RefusesDataHeldByAStartThatDoesNotAnswer) {
  fakes::TempDir run, data;
  int held = ::open((data.path() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto refused = shell::SingleInstance::acquire(run.path().string(), "app.tavrinapp.desktop", {},
                                                data.path().string());
  ::close(held);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, shell::kDataInUseText);
  EXPECT_FALSE(std::filesystem::exists(run / "app.tavrinapp.desktop.sock"));
}

// A lock that cannot be taken never counts as taken: two starts would run on the same data.
TEST(SingleInstanceData, ADataFolderThatCannotHoldTheLockStopsTheStart) {
  fakes::TempDir run, data;
  std::ofstream(data / "a-file") << "not a folder";
  auto guard = shell::SingleInstance::acquire(run.path().string(), "app.tavrinapp.desktop", {},
                                              (data / "a-file" / "inside").string());
  ASSERT_FALSE(guard.ok());
  EXPECT_NE(guard.error().text.find("a-file"), std::string::npos) << guard.error().text;
  EXPECT_FALSE(std::filesystem::exists(run / "app.tavrinapp.desktop.sock"));
}

TEST(SingleInstanceFolder, RefusesAFolderOthersCanWrite) {
  fakes::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  auto guard = shell::SingleInstance::acquire(dir.path().string(), "app.tavrinapp.desktop", {});
  ASSERT_FALSE(guard.ok());
  EXPECT_NE(guard.error().text.find("not a private folder"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "app.tavrinapp.desktop.sock"));
}

}  // namespace

TEST(DevSettings, AShorterAwayThresholdReachesOnlyTheMainPage) {
  struct Case {
    const char* value;
    const char* main_page;
  };
  const Case cases[] = {
      {"8000", "index.html?awayThresholdMs=8000"},
      {"1000", "index.html?awayThresholdMs=1000"},
      {"300000", "index.html?awayThresholdMs=300000"},
      {nullptr, "index.html"},
      {"", "index.html"},
      {"999", "index.html"},
      {"300001", "index.html"},
      {"8e3", "index.html"},
      {"-5000", "index.html"},
      {"8000&x=1", "index.html"},
      {"99999999999999999999", "index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    shell::AppConfig config;
    config.windows = {{.label = "main", .page = "index.html"},
                      {.label = "zuki", .page = "zuki.html"}};
    quillet::apply_dev_away_threshold(config, c.value);
    EXPECT_EQ(config.windows[0].page, c.main_page);
    EXPECT_EQ(config.windows[1].page, "zuki.html");
  }
}
