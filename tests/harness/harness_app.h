#pragma once
// A headless application for the test harness and the benchmarks: the host's own SQL service,
// data-store state and command table, with no windows and no tray. Pages are played by whoever
// sends it messages; the account is whatever the harness says.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/user_database.h"
#include "shell/app.h"
#include "shell/router.h"

namespace harness {

struct Options {
  std::filesystem::path db_file;  // "harness:open" opens it; its folder is the data folder
  std::optional<std::string> user;
  bool inline_runtime = false;  // run commands on the caller's thread (benchmarks)
};

class HarnessApp;

// Builds the app through the shell's builder, as the real start-up does.
std::shared_ptr<HarnessApp> make_app(Options options);

class HarnessApp final : public shell::App {
 public:
  HarnessApp(shell::BuildSpec spec, const Options& options);

  const shell::AppConfig& config() const override { return config_; }
  platform::Services& platform() override { return *services_; }
  shell::Runtime& runtime() override { return *runtime_; }
  quillet::Status emit(std::string_view event, const quillet::Json& payload) override;
  quillet::Status emit_to(std::string_view label, std::string_view event,
                          const quillet::Json& payload) override;
  std::shared_ptr<shell::Window> window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  void post(std::function<void()> fn) override { fn(); }
  bool on_loop_thread() const override { return false; }
  quillet::Result<std::shared_ptr<shell::TrayIcon>> create_tray(shell::TrayOptions) override {
    return quillet::fail_text("no tray in the harness");
  }
  std::shared_ptr<shell::TrayIcon> tray_by_id(std::string_view) override { return nullptr; }

  // A page message ({"cmd", "args"}) from the main window, through the grant check.
  void handle(std::string_view message, shell::Responder responder);

  void set_user(std::optional<std::string> user);
  std::optional<std::string> user();
  // Opens the harness's file as the active database for the signed-in user (or nobody), without
  // choosing by owner: for tests that bring their own file.
  quillet::Status open_file();
  // {"gateOpen", "domainOpen", "events": [[target, event, payload], ...]}
  quillet::Json state_json();
  const Options& options() const { return options_; }

  shell::CommandHandler handler;

 private:
  Options options_;
  shell::AppConfig config_;
  std::shared_ptr<platform::Services> services_;
  std::unique_ptr<shell::Runtime> runtime_;
  std::mutex mutex_;
  std::optional<std::string> user_;
  std::vector<quillet::Json> events_;
};

}  // namespace harness
