/*
 * Stands in for the shell without a desktop: FakeBackend builds a FakeApp from a build spec and
 * plays its life cycle through in one call to run. The app records emits, exit requests and its
 * tray under one mutex, so tests can read them while other threads add to them. Commands take the
 * real route, through a router and the handler, and invoke waits for their answer.
 */
#include "support/fake_app.h"

#include <fstream>
#include <future>
#include <sstream>

#include "app/commands.h"
#include "util/encoding.h"

namespace fakes {

std::string real_config_text() {
  std::ifstream in(std::string(QUILLET_SOURCE_DIR) + "/config/tavrin.conf.json");
  std::stringstream ss;
  // A file that cannot be opened leaves the stream empty, so the result is an empty string.
  ss << in.rdbuf();
  return ss.str();
}

shell::AppConfig load_real_config() {
  auto c = shell::parse_app_config(real_config_text());
  if (!c.ok()) {
    std::fprintf(stderr, "the repository configuration does not parse: %s\n",
                 c.error().text.c_str());
    std::abort();
  }
  return c.value();
}

// An enabled item with id "a" and text "B" becomes "a:B", and "a:B (disabled)" when disabled.
// Items inside a submenu are listed without that mark.
std::vector<std::string> FakeTray::lines() const {
  std::lock_guard lock(mutex);
  std::vector<std::string> out;
  for (const auto& e : menu.entries) {
    if (auto* item = std::get_if<shell::TrayMenuItem>(&e)) {
      out.push_back(item->id + ":" + item->text + (item->enabled ? "" : " (disabled)"));
    } else if (auto* sub = std::get_if<shell::TraySubmenu>(&e)) {
      out.push_back(">" + sub->text);
      for (const auto& child : sub->items) out.push_back(">" + child.id + ":" + child.text);
    } else {
      out.push_back("-");
    }
  }
  return out;
}

// Members are built in declaration order, and `fake` is declared ahead of services_, so
// fake.services() works on a finished object.
FakeApp::FakeApp(FakePlatform platform, std::vector<std::string> windows)
    : fake(std::move(platform)),
      config_(load_real_config()),
      services_(fake.services()),
      runtime_(shell::make_inline_runtime()) {
  handler = quillet::dispatch_command;
  for (auto& w : windows) windows_[w] = std::make_shared<FakeWindow>(w);
}

FakeApp::FakeApp(shell::BuildSpec spec, FakePlatform platform)
    : fake(std::move(platform)),
      config_(std::move(spec.config)),
      services_(fake.services()),
      runtime_(shell::make_inline_runtime()) {
  handler = spec.command_handler;
  setup_hook = spec.setup;
  after_first_paint_hook = spec.after_first_paint;
  window_event_hook = spec.window_event;
  // Reads the windows from config_ because spec.config has already been moved from.
  for (const auto& w : config_.windows) windows_[w.label] = std::make_shared<FakeWindow>(w.label);
}

Status FakeApp::emit(std::string_view event, const Json& payload) {
  Emitted sent{"*", std::string(event), payload};
  {
    std::lock_guard lock(mutex_);
    if (failing_emit_targets.count("*")) return quillet::fail_text("emit failed");
    emitted_.push_back(sent);
  }
  // Called after the lock is released, so the callback may itself emit or read emitted() without a
  // deadlock. A failed emit is neither recorded nor announced.
  if (on_emit) on_emit(sent);
  return {};
}

Status FakeApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  Emitted sent{std::string(label), std::string(event), payload};
  {
    std::lock_guard lock(mutex_);
    // An unknown window is reported before a failure set by the test. Only the label itself is
    // looked up below, so "*" in failing_emit_targets does not affect this method.
    if (!windows_.count(label))
      return quillet::fail_text("window `" + quillet::shorten_for_message(label) + "` not found");
    if (failing_emit_targets.count(sent.target)) return quillet::fail_text("emit failed");
    emitted_.push_back(sent);
  }
  if (on_emit) on_emit(sent);
  return {};
}

std::shared_ptr<shell::Window> FakeApp::window(std::string_view label) {
  return fake_window(std::string(label));
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void FakeApp::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    ++exit_calls_;
    // The first code wins: exit(3) followed by exit(0) leaves 3, with two calls counted.
    if (!exit_code_) exit_code_ = code;
  }
  exit_cv_.notify_all();
}

void FakeApp::await_exit_calls(int count) const {
  std::unique_lock lock(mutex_);
  // The count is checked before sleeping, so calls made earlier are enough to return at once.
  exit_cv_.wait(lock, [&] { return exit_calls_ >= count; });
}

quillet::Result<std::shared_ptr<shell::TrayIcon>> FakeApp::create_tray(shell::TrayOptions options) {
  // The error text set by the test is returned before any tray is made, so an earlier one stays in
  // place.
  if (fail_create_tray) return quillet::fail_text(*fail_create_tray);
  std::lock_guard lock(mutex_);
  tray_ = std::make_shared<FakeTray>(std::move(options));
  return std::shared_ptr<shell::TrayIcon>(tray_);
}

std::shared_ptr<shell::TrayIcon> FakeApp::tray_by_id(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (tray_ && tray_->id() == id) return tray_;
  return nullptr;
}

Answer FakeApp::invoke(const std::string& label, const std::string& command,
                       const std::string& args_json) {
  // The command name is escaped as a JSON string, but args_json is pasted in as it is and must
  // already be valid JSON. A command "x" with the default arguments gives {"cmd":"x","args":{}}.
  return invoke_raw(label, "{\"cmd\":" + Json(command).dump() + ",\"args\":" + args_json + "}");
}

Answer FakeApp::invoke_raw(const std::string& label, const std::string& message) {
  // Shared with the responder, which an asynchronous command may call later from another thread.
  // The get() below blocks until then, and a second answer would make set_value throw.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  shell::Router router(*this, handler);
  router.handle(label, message,
                shell::Responder([promise](bool ok, Json v, quillet::ErrorCode code) {
                  promise->set_value(Answer{ok, std::move(v), code});
                }));
  return future.get();
}

std::vector<Emitted> FakeApp::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::vector<Emitted> FakeApp::emitted(const std::string& event) const {
  std::lock_guard lock(mutex_);
  std::vector<Emitted> out;
  for (const auto& e : emitted_) {
    if (e.event == event) out.push_back(e);
  }
  return out;
}

std::vector<std::string> FakeApp::emitted_text(const std::string& event) const {
  std::vector<std::string> out;
  // Takes no lock here, since emitted(event) locks the same non-recursive mutex.
  for (const auto& e : emitted(event)) out.push_back(e.target + " " + e.payload.dump());
  return out;
}

void FakeApp::clear_emitted() {
  std::lock_guard lock(mutex_);
  emitted_.clear();
}

std::optional<int> FakeApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

int FakeApp::exit_calls() const {
  std::lock_guard lock(mutex_);
  return exit_calls_;
}

quillet::Result<std::shared_ptr<shell::App>> FakeBackend::build(shell::BuildSpec spec) {
  if (fail_build) return quillet::fail_text(*fail_build);
  // Taken out before the spec is moved into the app, and run only once app_holder and `app` are
  // set, so it receives a complete app. platform_ is copied, which leaves it usable for another
  // build.
  auto prepare = std::move(spec.prepare);
  app_holder = std::make_shared<FakeApp>(std::move(spec), platform_);
  app = app_holder.get();
  if (prepare) prepare(*app_holder);
  return std::shared_ptr<shell::App>(app_holder);
}

// A failed hook ends the run with 1, keeps its error in setup_result and sends no exit events. An
// exit requested by a hook does not cut the sequence short.
int FakeBackend::run(shell::App& a, const shell::RunEventHook& hook) {
  auto& fake_app = static_cast<FakeApp&>(a);
  // No loop: setup runs, the page "paints", then the exit events follow at once.
  if (fake_app.setup_hook) {
    setup_result = fake_app.setup_hook(fake_app);
    if (!setup_result.ok()) return 1;
  }
  if (fake_app.after_first_paint_hook && !hold_first_paint) {
    setup_result = fake_app.after_first_paint_hook(fake_app);
    if (!setup_result.ok()) return 1;
  }
  for (auto e : {shell::RunEvent::ExitRequested, shell::RunEvent::Exit}) {
    run_events.push_back(e);
    if (hook) hook(fake_app, e);
  }
  // Read after the exit events, so a code first given during one of them still counts.
  return fake_app.exit_code().value_or(0);
}

}  // namespace fakes
