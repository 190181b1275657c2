#pragma once
// An in-memory shell: windows that record their operations, recorded emits, a tray that keeps its
// menu model, an exit request that is only recorded, and a router to invoke commands as a page.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/router.h"
#include "support/fake_platform.h"

namespace fakes {

using quillet::Json;
using quillet::Status;

// A window that records what it was asked. The host's operations and the page's operations (once
// shell::Window has checked and clamped them) go into `ops` as "name" or "name:arguments"; the
// page's reads answer from the fields below, which a test sets to stand for the desktop.
class FakeWindow final : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Status show() override {
    return op("show", [&] { visible = true; });
  }
  Status hide() override {
    return op("hide", [&] { visible = false; });
  }
  Status set_always_on_top(bool on) override {
    return op(on ? "on_top:true" : "on_top:false", [&] { on_top = on; });
  }
  Status unminimize() override {
    return op("unminimize", [&] { minimized = false; });
  }
  Status set_focus() override {
    return op("focus", [&] { focused = true; });
  }

  bool visible = false;
  bool on_top = false;
  bool minimized = false;
  bool focused = false;
  bool maximized = false;
  bool ignore_cursor = false;
  // Physical pixels; `frame` is where the window is, `scale` device pixels per logical pixel.
  shell::ScreenRect frame{0, 0, 112, 136};
  int scale = 1;
  std::vector<shell::Monitor> monitors{{"FAKE-1", true, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  std::vector<std::string> ops;
  // The parts the page last said it draws.
  std::vector<shell::ScreenRect> shape;
  std::vector<shell::ScreenRect> drawn_shape;
  // Operation name (the part of an `ops` entry before ':') → error text.
  std::map<std::string, std::string> fail;

 protected:
  Status close_impl() override {
    return op("close", [&] { visible = false; });
  }
  Status minimize_impl() override {
    return op("minimize", [&] { minimized = true; });
  }
  Status toggle_maximize_impl() override {
    return op("toggle_maximize", [&] { maximized = !maximized; });
  }
  bool is_maximized_impl() override { return maximized; }
  bool is_visible_impl() override { return visible; }
  Status start_dragging_impl() override {
    return op("start_dragging", [] {});
  }
  Status set_ignore_cursor_events_impl(bool ignore) override {
    return op(ignore ? "ignore_cursor:true" : "ignore_cursor:false",
              [&] { ignore_cursor = ignore; });
  }
  Status set_position_impl(shell::WindowPoint at) override {
    return op("set_position:" + std::to_string(at.x) + "," + std::to_string(at.y), [&] {
      frame.x = at.x;
      frame.y = at.y;
    });
  }
  Status set_size_impl(shell::WindowSize logical) override {
    return op("set_size:" + std::to_string(logical.width) + "," + std::to_string(logical.height),
              [&] {
                frame.width = logical.width * scale;
                frame.height = logical.height * scale;
              });
  }
  Status move_resize_impl(shell::WindowPoint at, shell::WindowSize logical) override {
    return op("move_resize:" + std::to_string(at.x) + "," + std::to_string(at.y) + "," +
                  std::to_string(logical.width) + "," + std::to_string(logical.height),
              [&] {
                frame = {at.x, at.y, logical.width * scale, logical.height * scale};
              });
  }
  // "set_shape:WxH", each input rectangle as " x,y,w,h", then " drawn" and the drawn ones when
  // they differ.
  Status set_shape_impl(std::vector<shell::ScreenRect> input, std::vector<shell::ScreenRect> drawn,
                        shell::WindowSize page) override {
    std::string name =
        "set_shape:" + std::to_string(page.width) + "x" + std::to_string(page.height);
    auto add = [&name](const std::vector<shell::ScreenRect>& rects) {
      for (const auto& r : rects) {
        name += " " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                std::to_string(r.width) + "," + std::to_string(r.height);
      }
    };
    add(input);
    if (drawn != input) {
      name += " drawn";
      add(drawn);
    }
    return op(name, [&] {
      shape = input;
      drawn_shape = drawn;
    });
  }
  void outer_position_impl(std::function<void(shell::WindowPoint)> answer) override {
    answer({frame.x, frame.y});
  }
  void outer_size_impl(std::function<void(shell::WindowSize)> answer) override {
    answer({frame.width, frame.height});
  }
  int scale_factor_impl() override { return scale; }
  shell::ScreenRect frame_impl() override { return frame; }
  std::vector<shell::Monitor> monitors_impl() override { return monitors; }
  std::vector<shell::ScreenRect> monitor_rects_impl() override {
    std::vector<shell::ScreenRect> rects;
    for (const auto& m : monitors) rects.push_back(m.rect);
    return rects;
  }

 private:
  Status op(const std::string& name, const std::function<void()>& apply) {
    std::lock_guard lock(mutex_);
    ops.push_back(name);
    std::string key = name.substr(0, name.find(':'));
    if (auto it = fail.find(key); it != fail.end()) return quillet::fail_text(it->second);
    apply();
    return {};
  }
  std::string label_;
  std::mutex mutex_;
};

class FakeTray final : public shell::TrayIcon {
 public:
  explicit FakeTray(shell::TrayOptions options) : options(std::move(options)) {
    menu = this->options.menu;
    tooltip = this->options.tooltip;
  }
  const std::string& id() const override { return options.id; }
  Status set_menu(shell::TrayMenu m) override {
    std::lock_guard lock(mutex);
    menu = std::move(m);
    ++menu_sets;
    return {};
  }
  Status set_tooltip(std::string t) override {
    std::lock_guard lock(mutex);
    tooltip = std::move(t);
    ++tooltip_sets;
    return {};
  }
  void click(const std::string& id) { options.on_menu(id); }
  void icon(const shell::TrayIconEvent& e) { options.on_icon(e); }
  // Item ids and texts in menu order ("-" for a separator, ">Text" for a submenu and its items).
  std::vector<std::string> lines() const;

  shell::TrayOptions options;
  mutable std::mutex mutex;
  shell::TrayMenu menu;
  std::string tooltip;
  int menu_sets = 0;
  int tooltip_sets = 0;
};

struct Emitted {
  std::string target;  // "*" for every window
  std::string event;
  Json payload;
};

struct Answer {
  bool ok = false;
  Json value;                                            // the value, or the error text as a string
  quillet::ErrorCode code = quillet::ErrorCode::Failed;  // on failure, its kind
  std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

class FakeApp final : public shell::App {
 public:
  // Windows "main" and "zuki" exist unless told otherwise. The configuration is the real one.
  explicit FakeApp(FakePlatform platform = {}, std::vector<std::string> windows = {"main", "zuki"});
  FakeApp(shell::BuildSpec spec, FakePlatform platform);

  const shell::AppConfig& config() const override { return config_; }
  platform::Services& platform() override { return services_; }
  shell::Runtime& runtime() override { return *runtime_; }
  // Replaces the inline runtime (for work that waits, such as background loops).
  void use_runtime(std::unique_ptr<shell::Runtime> runtime) { runtime_ = std::move(runtime); }
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  std::shared_ptr<shell::Window> window(std::string_view label) override;
  void exit(int code) override;
  void post(std::function<void()> fn) override { fn(); }
  bool on_loop_thread() const override { return true; }
  quillet::Result<std::shared_ptr<shell::TrayIcon>> create_tray(
      shell::TrayOptions options) override;
  std::shared_ptr<shell::TrayIcon> tray_by_id(std::string_view id) override;

  // Invokes `command` from the page of window `label` through the grant check and the command
  // handler, as the shell does. Asynchronous commands are waited for.
  Answer invoke(const std::string& label, const std::string& command,
                const std::string& args_json = "{}");
  Answer invoke_raw(const std::string& label, const std::string& message);

  std::shared_ptr<FakeWindow> fake_window(const std::string& label);
  std::shared_ptr<FakeTray> fake_tray() const { return tray_; }
  std::vector<Emitted> emitted() const;
  std::vector<Emitted> emitted(const std::string& event) const;
  // The emits of `event` as "<target> <payload>" lines.
  std::vector<std::string> emitted_text(const std::string& event) const;
  void clear_emitted();
  std::optional<int> exit_code() const;
  int exit_calls() const;
  // Blocks until exit has been asked for `count` times (a watchdog thread may do it).
  void await_exit_calls(int count) const;

  // Emits to these targets fail ("*" for emits to all windows).
  std::set<std::string> failing_emit_targets;
  // Called with each emit once it is recorded, on the emitting thread: lets a test see what else
  // had happened by then.
  std::function<void(const Emitted&)> on_emit;
  std::optional<std::string> fail_create_tray;
  shell::CommandHandler handler;  // dispatch_command unless replaced
  shell::SetupHook setup_hook;    // from the build spec
  shell::SetupHook after_first_paint_hook;
  shell::WindowEventHook window_event_hook;

  FakePlatform fake;

 private:
  shell::AppConfig config_;
  platform::Services services_;
  std::unique_ptr<shell::Runtime> runtime_;
  mutable std::mutex mutex_;
  mutable std::condition_variable exit_cv_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::shared_ptr<FakeTray> tray_;
  std::vector<Emitted> emitted_;
  std::optional<int> exit_code_;
  int exit_calls_ = 0;
};

// The real configuration document of the repository.
shell::AppConfig load_real_config();
std::string real_config_text();

// A backend that builds FakeApps: run() calls setup, then the after-first-paint hook as if the
// main page had loaded (unless `hold_first_paint`), and returns at once with the exit code the
// app was given (0 when none). Keeps the app it built for inspection.
class FakeBackend : public shell::Backend {
 public:
  explicit FakeBackend(FakePlatform platform = {}) : platform_(std::move(platform)) {}
  quillet::Result<std::shared_ptr<shell::App>> build(shell::BuildSpec spec) override;
  std::shared_ptr<FakeApp> app_holder;
  int run(shell::App& app, const shell::RunEventHook& hook) override;

  FakeApp* app = nullptr;
  std::optional<std::string> fail_build;
  quillet::Status setup_result;
  bool hold_first_paint = false;
  std::vector<shell::RunEvent> run_events;

 private:
  FakePlatform platform_;
};

}  // namespace fakes
