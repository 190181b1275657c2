#pragma once
// Our desktop web-view shell, seen from the host modules: windows by label (shell/window.h),
// events to pages, commands from pages, shared state by type, the tray, the runtime and the exit
// request. The GTK backend (shell/gtk) implements it for real; tests use an in-memory fake.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/config.h"
#include "shell/runtime.h"
#include "shell/state_registry.h"
#include "shell/tray_menu.h"
#include "shell/window.h"
#include "util/json.h"
#include "util/result.h"

namespace platform {
struct Services;
}

namespace shell {

using quillet::Json;
using quillet::Status;

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  // Thread: any; the change is carried out on the event loop.
  virtual Status set_menu(TrayMenu menu) = 0;
  virtual Status set_tooltip(std::string tooltip) = 0;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  TrayMenu menu;
  bool menu_on_left_click = false;
  bool use_default_icon = true;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// One answer to one invocation. Thread: any; the answer is delivered on the event loop. An
// invocation dropped without an answer is answered with an error so the page never waits forever.
// A responder that was moved from answers nothing; the one it moved to does.
class Responder {
 public:
  // On failure the value is the error's text and `code` its kind; on success `code` is Failed
  // and means nothing.
  using Sink = std::function<void(bool ok, Json value_or_error, quillet::ErrorCode code)>;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  ~Responder();

  void resolve(Json value);
  void reject(std::string error_text, quillet::ErrorCode code = quillet::ErrorCode::Failed);
  void reject(const quillet::Error& error) { reject(error.text, error.code); }
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// A command from a page after the grant check. The caller's label is the host's own record of
// which web view sent the message, never a value taken from the message.
struct Invocation {
  std::string command;
  Json args = Json::object();
  std::vector<std::string> duplicate_keys;  // JSON pointers within args, e.g. "/state/session"
  std::string caller_label;
  Responder responder;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Moved, Resized, Focused, Other };
  Kind kind = Kind::Other;
  // Set by the hook to keep the window open on a close request.
  bool prevent_close = false;
};

// QuitRequested: something outside the windows asks the app to end (a termination signal, the
// session ending); the hook decides how, as it does for a window's close.
enum class RunEvent { QuitRequested, ExitRequested, Exit };

class App;

using CommandHandler = std::function<bool(App&, Invocation&)>;  // false: not handled
using SetupHook = std::function<Status(App&)>;
using WindowEventHook = std::function<void(App&, const std::string& label, WindowEvent&)>;
using RunEventHook = std::function<void(App&, RunEvent)>;
using SecondInstanceHook =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

class SqlService;

class App {
 public:
  virtual ~App() = default;

  virtual const AppConfig& config() const = 0;
  StateRegistry& state() { return state_; }
  const StateRegistry& state() const { return state_; }
  // Never null: a type that was never registered is a wiring mistake and aborts, naming it.
  template <class T>
  std::shared_ptr<T> state_of() const {
    return state_.get<T>();
  }

  // Services registered with the builder, looked up by type (null when not registered).
  template <class T>
  std::shared_ptr<T> service() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  const std::vector<std::type_index>& service_order() const { return service_order_; }

  virtual platform::Services& platform() = 0;
  virtual Runtime& runtime() = 0;

  // Thread: any. To every window / to the window `label` (an error when it does not exist).
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Thread: any. Null when no window has that label.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;

  // Thread: any. Asks the loop to end with `code`; the exit-requested and Exit run events follow.
  virtual void exit(int code) = 0;
  // Thread: any. Runs `fn` on the event loop.
  virtual void post(std::function<void()> fn) = 0;
  virtual bool on_loop_thread() const = 0;

  // Thread: event loop.
  virtual quillet::Result<std::shared_ptr<TrayIcon>> create_tray(TrayOptions options) = 0;
  // Thread: any.
  virtual std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) = 0;

 protected:
  friend class Builder;
  StateRegistry state_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  std::vector<std::type_index> service_order_;
};

// What a backend needs to build the application.
struct BuildSpec {
  AppConfig config;
  std::shared_ptr<platform::Services> platform;
  // Registers services and shared state; the backend calls it once the App object exists and
  // before any window is created, so every hook and command finds them.
  std::function<void(App&)> prepare;
  CommandHandler command_handler;
  SetupHook setup;
  // What the first paint does not need (tray, account, desktop watchers, updates): run once the
  // first window's page has loaded, so that none of it competes with that page's first paint.
  SetupHook after_first_paint;
  WindowEventHook window_event;
  std::vector<std::string> args;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Creates the application and its windows. The setup hook runs later, once the loop is ready.
  virtual quillet::Result<std::shared_ptr<App>> build(BuildSpec spec) = 0;
  // Runs the loop until an exit request; calls the setup hook first, the after-first-paint hook
  // once the first window's page has finished loading (or, should it never, a few seconds into
  // the loop), a failure of either being fatal, and the run-event hook for quit requests from
  // outside, and for the exit-requested and Exit events. Answers the exit code.
  virtual int run(App& app, const RunEventHook& on_run_event) = 0;
};

// Registration in a fixed order before the application exists: services, shared state, hooks.
class Builder {
 public:
  template <class T>
  Builder& service(std::shared_ptr<T> svc) {
    services_.emplace_back(std::type_index(typeid(T)), std::move(svc));
    return *this;
  }
  // Registers shared state once the application exists, before any window is created.
  Builder& register_state(std::function<void(StateRegistry&)> registration) {
    state_.push_back(std::move(registration));
    return *this;
  }
  Builder& invoke_handler(CommandHandler h) {
    handler_ = std::move(h);
    return *this;
  }
  Builder& setup(SetupHook h) {
    setup_ = std::move(h);
    return *this;
  }
  Builder& after_first_paint(SetupHook h) {
    after_first_paint_ = std::move(h);
    return *this;
  }
  Builder& on_window_event(WindowEventHook h) {
    window_event_ = std::move(h);
    return *this;
  }

  quillet::Result<std::shared_ptr<App>> build(Backend& backend, AppConfig config,
                                              std::shared_ptr<platform::Services> platform,
                                              std::vector<std::string> args);

 private:
  static void register_service(App& app, std::type_index type, std::shared_ptr<void> svc);

  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> services_;
  std::vector<std::function<void(StateRegistry&)>> state_;
  CommandHandler handler_;
  SetupHook setup_;
  SetupHook after_first_paint_;
  WindowEventHook window_event_;
};

}  // namespace shell
