// The GTK backend's application: the window list, events to pages, the one way onto the loop
// (post), the exit request, building the windows from the configuration and running the loop.

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "shell/gtk/gtk_app.h"
#include "util/encoding.h"

namespace shell::gtk {

using quillet::fail_text;
using quillet::Result;

GtkApp::GtkApp(BackendOptions options, BuildSpec spec)
    : options_(std::move(options)),
      spec_(std::move(spec)),
      assets_(embedded_assets()),
      runtime_(make_thread_pool_runtime(4, 4)),
      loop_thread_(std::this_thread::get_id()) {}

Status GtkApp::emit(std::string_view event, const Json& payload) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, w] : windows_) labels.push_back(label);
  }
  for (const auto& l : labels) deliver(l, event, payload);
  return {};
}

Status GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (!window(label)) {
    return fail_text("window `" + quillet::shorten_for_message(label) + "` not found");
  }
  deliver(std::string(label), event, payload);
  return {};
}

std::shared_ptr<GtkWindowImpl> GtkApp::find(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void GtkApp::exit(int code) {
  bool expected = false;
  if (!exit_requested_.compare_exchange_strong(expected, true)) return;
  exit_code_ = code;
  post([this] {
    if (loop_) g_main_loop_quit(loop_);
  });
}

void GtkApp::post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Status GtkApp::on_loop(std::function<Status()> fn) {
  if (on_loop_thread()) return fn();
  post([fn = std::move(fn)] { (void)fn(); });
  return {};
}

Status GtkApp::build_windows() {
  create_web_context();
  router_ = std::make_unique<Router>(*this, spec_.command_handler);

  if (auto icon = embedded_icon_png(); !icon.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.data()), icon.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    } else {
      std::fprintf(stderr, "warning: the default window icon could not be loaded\n");
    }
    g_object_unref(loader);
  }

  WebKitWebView* first_view = nullptr;
  for (const auto& config : spec_.config.windows) {
    auto w = std::make_shared<GtkWindowImpl>(*this, config);
    GdkRGBA background{0, 0, 0, 0};
    w->create(&background);
    // Every view after the first is related to it, so all pages share one web process.
    WebKitWebView* view = create_view(config, first_view, background);
    if (!first_view) {
      first_view = view;
      g_signal_connect(view, "load-changed", G_CALLBACK(on_first_load_changed), this);
    }
    w->attach(view);
    {
      std::lock_guard lock(windows_mutex_);
      windows_[config.label] = w;
    }
    std::string url = std::string(kScheme) + "://" + kOriginHost + "/" + config.page;
    webkit_web_view_load_uri(view, url.c_str());
    if (config.visible) {
      gtk_widget_show_all(w->window);
    } else {
      gtk_widget_realize(w->window);
      gtk_widget_show(GTK_WIDGET(view));
    }
  }
  return {};
}

void GtkApp::on_first_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_load_changed),
                                       data);
  // At idle priority: behind the setup hook, the web process's messages and GTK's redraws, so
  // the frame the page has painted reaches the screen first.
  g_idle_add(
      [](gpointer app) -> gboolean {
        static_cast<GtkApp*>(app)->run_after_first_paint();
        return G_SOURCE_REMOVE;
      },
      data);
}

void GtkApp::run_after_first_paint() {
  if (after_first_paint_done_) return;
  after_first_paint_done_ = true;
  if (after_first_paint_timer_) g_source_remove(after_first_paint_timer_);
  after_first_paint_timer_ = 0;
  watch_layout();
  run_setup_hook(spec_.after_first_paint);
}

void GtkApp::run_setup_hook(const SetupHook& hook) {
  if (!hook) return;
  Status st = hook(*this);
  if (!st.ok()) {
    std::fprintf(stderr, "error while running Quillet: setup failed: %s\n",
                 st.error().text.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
}

int GtkApp::run(const RunEventHook& hook) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Setup runs once the loop is ready; its failure ends start-up.
  post([this] { run_setup_hook(spec_.setup); });
  // The rest follows the first page's load; a page that never finishes loading (a web process
  // that keeps failing) must not leave the app without its tray and account.
  after_first_paint_timer_ = g_timeout_add_seconds(
      kAfterFirstPaintLimitSeconds,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<GtkApp*>(data);
        app->after_first_paint_timer_ = 0;
        app->run_after_first_paint();
        return G_SOURCE_REMOVE;
      },
      this);
  // A logout, a shutdown or a terminal's ^C or hang-up asks to quit as a close does, so that what
  // the page holds is saved first; a second one while that runs ends the loop at once.
  struct SignalWatch {
    GtkApp* app;
    const RunEventHook* hook;
    bool asked = false;
  } watch{this, &hook};
  std::vector<guint> sources;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sources.push_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<SignalWatch*>(data);
          if (w->asked || !*w->hook) {
            w->app->exit(0);
          } else {
            w->asked = true;
            (*w->hook)(*w->app, RunEvent::QuitRequested);
          }
          return G_SOURCE_CONTINUE;
        },
        &watch));
  }
  if (!exit_requested_) g_main_loop_run(loop_);
  for (guint source : sources) g_source_remove(source);
  if (hook) {
    hook(*this, RunEvent::ExitRequested);
    hook(*this, RunEvent::Exit);
  }
  return exit_code_;
}

namespace {

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(BackendOptions options) : options_(std::move(options)) {}

  Result<std::shared_ptr<App>> build(BuildSpec spec) override {
    if (!gtk_init_check(nullptr, nullptr)) return fail_text("cannot open the display");
    auto prepare = std::move(spec.prepare);
    auto app = std::make_unique<GtkApp>(options_, std::move(spec));
    if (prepare) prepare(*app);
    if (Status st = app->build_windows(); !st.ok()) return quillet::fail(st.error());
    return std::shared_ptr<App>(std::move(app));
  }

  int run(App& app, const RunEventHook& on_run_event) override {
    return static_cast<GtkApp&>(app).run(on_run_event);
  }

 private:
  BackendOptions options_;
};

}  // namespace

std::unique_ptr<Backend> make_backend(BackendOptions options) {
  return std::make_unique<GtkBackend>(std::move(options));
}

}  // namespace shell::gtk
