/*
 * Runs the application on GTK 3 and WebKitGTK: each configured window becomes a toplevel with one
 * web view, whose pages come from the embedded assets through a private URI scheme. A page's
 * message enters on_script_message, goes to the router with its window's label, and returns as a
 * JSON envelope; window operations come back from the router to window_op. Events travel the other
 * way, as script that deliver evaluates in the page. GTK and WebKit are touched on the loop
 * thread, and post brings other threads' work there. One non-recursive mutex guards the window map
 * and the tray. GtkBackend::build makes everything, then run drives the loop.
 */
#include "shell/gtk/gtk_backend.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macros
#undef None

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/linux/status_notifier_item.h"
#include "platform/services.h"
#include "shell/args.h"
#include "shell/assets.h"
#include "shell/gtk/window_tracker.h"
#include "shell/gtk/x11_desktop.h"
#include "shell/router.h"
#include "shell/window_geometry.h"
#include "util/encoding.h"

namespace shell::gtk {

namespace {

using quillet::fail_text;
using quillet::Json;
using quillet::Result;

std::string_view embedded_icon() {
  return embedded_icon_png();
}

// The page side of the channel, injected before any page script. It only queues and forwards;
// ui/shared/host is the one module that uses it.
constexpr const char* kBridgeScript = R"JS(
(() => {
  if (window.__tavrinBridge) return;
  const handler = window.webkit.messageHandlers.tavrin;
  const bridge = {
    label: %LABEL%,
    onEvent: null,
    queued: [],
    post(text) { return handler.postMessage(String(text)); },
    deliver(name, payloadJson) {
      if (bridge.onEvent) bridge.onEvent(name, payloadJson);
      else bridge.queued.push([name, payloadJson]);
    },
  };
  Object.defineProperty(window, '__tavrinBridge', { value: bridge, writable: false, configurable: false });
})();
)JS";

// Turns text into a JavaScript string literal by dumping it as a JSON string, quotes and escapes
// included: say "hi" becomes "say \"hi\"". With the replace handler, bytes that are not valid
// UTF-8 become U+FFFD; the default handler would throw.
std::string js_string(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A parsed URI; navigation decisions compare parsed parts, never prefixes of the text.
bool is_app_uri(const char* uri) {
  // A null or unparsable URI counts as foreign.
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  // GLib reports a missing port as -1, so a URI with the right scheme and host but with :8080
  // after it fails, and so does one with a user name before the host. Scheme and host compare
  // without regard to case. A URI such as about:blank has no host and fails on the null check.
  bool ok = scheme && host && g_ascii_strcasecmp(scheme, kScheme) == 0 &&
            g_ascii_strcasecmp(host, kOriginHost) == 0 && g_uri_get_port(parsed) == -1 &&
            g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

class GtkApp;

// One configured window. It must be owned by a shared_ptr, because its methods call
// shared_from_this to stay alive inside work queued for the loop. The public fields are written by
// build_windows and by the signal handlers below, on the loop thread.
class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  GtkWindowImpl(GtkApp& app, const WindowConfig& config) : app_(app), config_(config) {}
  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status set_always_on_top(bool on_top) override;
  Status unminimize() override;
  Status set_focus() override;

  GtkApp& app_;
  WindowConfig config_;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Borrowed once build_windows has made the view: from then on the view's own reference keeps the
  // content manager alive.
  WebKitUserContentManager* ucm = nullptr;
  // The last button press in the view, for start_dragging.
  guint last_button = 1;
  // Root window coordinates and the event's time, which the window manager needs to take over the
  // pointer when window_op starts a move. Until a first press they hold their defaults.
  double last_root_x = 0, last_root_y = 0;
  guint32 last_time = GDK_CURRENT_TIME;
  // The place and size last reported to the page. The starting values match no real window, so the
  // first configure event reports both a move and a resize.
  int last_x = INT32_MIN, last_y = INT32_MIN, last_w = -1, last_h = -1;
  bool maximized = false;
  std::unique_ptr<WindowTracker> tracker;
};

// A handle on the status notifier item. Both setters go through on_loop, so they may be called
// from a worker thread, and without an item they do nothing and still report success.
class GtkTray final : public TrayIcon {
 public:
  GtkTray(GtkApp& app, std::string id) : app_(app), id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  Status set_menu(TrayMenu menu) override;
  Status set_tooltip(std::string tooltip) override;

  GtkApp& app_;
  std::string id_;
  // Touched on the event loop only.
  std::unique_ptr<platform::linux_desktop::StatusNotifierItem> item;
};

// Owns the windows, the tray, the router and the loop. The thread that constructs it is taken as
// the loop thread, so build_windows and run must be called on that same thread.
class GtkApp final : public App {
 public:
  GtkApp(BackendOptions options, BuildSpec spec)
      : options_(std::move(options)),
        spec_(std::move(spec)),
        assets_(embedded_assets()),
        runtime_(make_thread_pool_runtime(4, 4)),
        loop_thread_(std::this_thread::get_id()) {}

  const AppConfig& config() const override { return spec_.config; }
  platform::Services& platform() override { return *spec_.platform; }
  Runtime& runtime() override { return *runtime_; }

  // Sends the event to every window. The labels are copied under the lock and delivered after it
  // is released: on the loop thread deliver runs its work at once, and that work calls find, which
  // takes the same non-recursive mutex and would deadlock.
  Status emit(std::string_view event, const Json& payload) override {
    std::vector<std::string> labels;
    {
      std::lock_guard lock(windows_mutex_);
      for (auto& [label, w] : windows_) labels.push_back(label);
    }
    for (const auto& l : labels) deliver(l, event, payload);
    return {};
  }

  // Fails only when no window has this label. Success means the event was handed to deliver, not
  // that the page has received it.
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    if (!window(label)) {
      return fail_text("window `" + quillet::shorten_for_message(label) + "` not found");
    }
    deliver(std::string(label), event, payload);
    return {};
  }

  std::shared_ptr<Window> window(std::string_view label) override { return find(label); }

  // Returns a shared owner, so the window outlives the lock. The map's comparator takes
  // std::string keys only, hence the copy of the label.
  std::shared_ptr<GtkWindowImpl> find(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }

  // Only the first call counts: after exit(3), a later exit(0) changes nothing and run returns 3.
  // The code is stored before the quit is posted, so it is in place when the loop ends. Before run
  // has made a loop there is nothing to quit, and the flag alone makes run skip the loop.
  void exit(int code) override {
    bool expected = false;
    if (!exit_requested_.compare_exchange_strong(expected, true)) return;
    exit_code_ = code;
    post([this] {
      if (loop_) g_main_loop_quit(loop_);
    });
  }

  // Runs fn on the default main context. GLib calls it directly, before post returns, when the
  // calling thread owns that context or can acquire it as its own default; while the loop runs,
  // other threads get it queued instead. Callers must therefore not hold windows_mutex_ if fn
  // takes it.
  void post(std::function<void()> fn) override {
    // The C callback carries a single pointer, so the function is boxed on the heap. The destroy
    // notify deletes the box after the one call, or when the source is dropped without having run.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // One run only; returning G_SOURCE_CONTINUE would call fn over and over.
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

  Result<std::shared_ptr<TrayIcon>> create_tray(TrayOptions options) override;
  // Knows one tray, the one create_tray stored last; any other id gives null. The tray shares the
  // windows' mutex.
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) override {
    std::lock_guard lock(windows_mutex_);
    if (tray_ && tray_->id() == id) return tray_;
    return nullptr;
  }

  // Runs `fn` on the loop: at once when already there, else queued (and reported as done).
  Status on_loop(std::function<Status()> fn) {
    // On the loop thread the caller gets fn's real status. From another thread the result of fn is
    // dropped and success is returned before fn has run, so a failure there goes unseen.
    if (on_loop_thread()) return fn();
    post([fn = std::move(fn)] { (void)fn(); });
    return {};
  }

  Status build_windows();
  int run(const RunEventHook& hook);

  // Evaluates a call to the bridge's deliver function in the window's page. It may be called from
  // worker threads, as the script text is complete before the post and nothing refers to the
  // caller's payload afterwards.
  void deliver(const std::string& label, std::string_view event, const Json& payload) {
    // The payload is encoded twice: first to JSON text, then as a string literal around that text.
    // {"x":5} reaches the bridge as the string {"x":5}, which the page side has to parse. The
    // leading test makes the script do nothing in a document that has no bridge.
    std::string script =
        "window.__tavrinBridge && window.__tavrinBridge.deliver(" + js_string(event) + ", " +
        js_string(payload.dump(-1, ' ', false, Json::error_handler_t::replace)) + ");";
    post([this, label, script = std::move(script)] {
      // The window is looked up again by label when the work runs, since it may be queued for a
      // while; without a window or a view the event is dropped.
      auto w = find(label);
      if (!w || !w->view) return;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  }

  // Returns false only for an operation it does not know, leaving the invocation unanswered for
  // the caller. Every other path returns true, with the answer given or, for outer_position and
  // outer_size, handed to the tracker.
  bool window_op(const std::string& label, const std::string& op, Invocation& inv);
  void on_close_request(GtkWindowImpl& w, bool* prevent);
  void watch_layout();
  void layout_changed();
  void check_layout();

  BackendOptions options_;
  BuildSpec spec_;
  AssetProvider assets_;
  std::unique_ptr<Runtime> runtime_;
  // Set once in the constructor and compared by on_loop_thread.
  std::thread::id loop_thread_;
  std::unique_ptr<Router> router_;
  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Guards windows_ and tray_. Hold it only to look up or copy: emit, emit_to and find all lock it
  // themselves.
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWindowImpl>> windows_;
  std::shared_ptr<GtkTray> tray_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  // The monitor layout watch (loop only).
  unsigned long root_xid_ = 0;
  // The number of RandR's first event on this display, or -1 without the extension, in which case
  // on_root_event matches no RandR events.
  int randr_event_base_ = -1;
  guint layout_timer_ = 0;
};

// ---- windows --------------------------------------------------------------------------------

Status GtkWindowImpl::show() {
  // The captured shared_ptr keeps the window object alive until the work has run, which from
  // another thread can be after the caller has dropped its own reference. The methods below do the
  // same.
  auto self = shared_from_this();
  return app_.on_loop([self]() -> Status {
    gtk_widget_show_all(self->window);
    return {};
  });
}

Status GtkWindowImpl::hide() {
  auto self = shared_from_this();
  return app_.on_loop([self]() -> Status {
    gtk_widget_hide(self->window);
    return {};
  });
}

Status GtkWindowImpl::set_always_on_top(bool on_top) {
  auto self = shared_from_this();
  return app_.on_loop([self, on_top]() -> Status {
    gtk_window_set_keep_above(GTK_WINDOW(self->window), on_top);
    return {};
  });
}

Status GtkWindowImpl::unminimize() {
  auto self = shared_from_this();
  return app_.on_loop([self]() -> Status {
    gtk_window_deiconify(GTK_WINDOW(self->window));
    return {};
  });
}

// Presenting does more than move the keyboard focus: GTK also shows a hidden window and raises it.
Status GtkWindowImpl::set_focus() {
  auto self = shared_from_this();
  return app_.on_loop([self]() -> Status {
    gtk_window_present(GTK_WINDOW(self->window));
    return {};
  });
}

// The one place that asks the window-event hook whether a window may close, reached from the
// desktop's close button through on_delete_event and from the page's close operation. The hook
// refuses by setting prevent_close on the event.
void GtkApp::on_close_request(GtkWindowImpl& w, bool* prevent) {
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  if (spec_.window_event) spec_.window_event(*this, w.label(), event);
  *prevent = event.prevent_close;
}

// TRUE stops GTK's own handling of the close, which would destroy the window; FALSE lets it go
// ahead.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  bool prevent = false;
  w->app_.on_close_request(*w, &prevent);
  return prevent ? TRUE : FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  WindowPoint at = w->tracker->position();
  WindowSize size = w->tracker->size();
  if (at.x != w->last_x || at.y != w->last_y) {
    w->last_x = at.x;
    w->last_y = at.y;
    (void)w->app_.emit_to(w->label(), "window://moved", Json{{"x", at.x}, {"y", at.y}});
  }
  if (size.width != w->last_w || size.height != w->last_h) {
    w->last_w = size.width;
    w->last_h = size.height;
    (void)w->app_.emit_to(w->label(), "window://resized",
                          Json{{"width", size.width}, {"height", size.height}});
  }
  // The tracker gets the position that was read at the top, after the page's events are on their
  // way. FALSE then lets GTK handle the event too, which it needs for its layout.
  w->tracker->configured(at);
  return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->tracker->mapped();
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->tracker->unmapped();
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  w->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

// Remembers the press for a later start_dragging: the page's request arrives as a message, when
// the GTK event itself is gone. FALSE passes the press on to the view, so the page still sees it.
gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  w->last_button = event->button;
  w->last_root_x = event->x_root;
  w->last_root_y = event->y_root;
  w->last_time = event->time;
  return FALSE;
}

// Decides what a view may load. Requests for a new window are refused, and navigations go ahead
// only to the application's own origin. TRUE means the decision was made here; FALSE leaves it to
// WebKit, as for the response decisions that match neither branch.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!is_app_uri(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Returning null tells WebKit that no view is made for a request to open one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// A crashed web process leaves a blank window; the page starts again instead. The windows share
// one web process, so each of them hears of the crash and reloads its own page.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  std::fprintf(stderr, "warning: the web process of a window ended (%d); reloading its page\n",
               static_cast<int>(reason));
  webkit_web_view_reload(view);
}

// Ties a content manager to its window. The label comes from here and not from the message, so a
// page cannot speak under another window's label. The signal's destroy notify frees it.
struct MessageContext {
  GtkApp* app;
  std::string label;
};

// Takes a message from the page and hands it to the router with a responder, which may answer
// later and from another thread. A message that is not a string reaches the router as empty text.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* ctx = static_cast<MessageContext*>(data);
  GtkApp* app = ctx->app;
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  // The reply and the script context get references of their own because the answer may come after
  // this handler has returned. finish gives both back, so it has to run exactly once for each
  // message.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  Responder responder([app, reply, js](bool ok, Json value) {
    // The page receives JSON text with either a value or an error: resolving with 2 gives
    // {"ok":true,"value":2}, rejecting with a text gives {"ok":false,"error":"..."}. A refusal is
    // thus an ordinary reply whose ok is false.
    Json envelope = ok ? Json{{"ok", true}, {"value", std::move(value)}}
                       : Json{{"ok", false}, {"error", std::move(value)}};
    std::string body = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto finish = [reply, js, body = std::move(body)] {
      JSCValue* result = jsc_value_new_string(js, body.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    // JavaScript values and the reply belong to the loop thread. A worker's answer is posted
    // there, while an answer given on the loop goes out at once.
    if (app->on_loop_thread()) {
      finish();
    } else {
      app->post(finish);
    }
  });
  app->router_->handle(ctx->label, text, std::move(responder));
  // TRUE tells WebKit that the reply is handled here, even if it has not been sent yet.
  return TRUE;
}

// Serves the application's scheme from the embedded assets. A URI of another origin fails the
// request outright, while a missing asset gets an ordinary response with status 404 and a short
// text. Both kinds of response carry the content policy.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The bare origin, with an empty path or a single slash, gives the start page.
  if (path.empty() || path == "/") path = "/index.html";
  auto body = app->assets_.get(path);
  std::string content = body ? std::move(*body) : std::string("Not found");
  GBytes* bytes = g_bytes_new(content.data(), content.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(content.size()));
  // Moving the string out of body leaves the optional engaged, so body still tells found from
  // missing here and in the line that picks the MIME type.
  webkit_uri_scheme_response_set_status(response, body ? 200 : 404, nullptr);
  std::string mime(body ? mime_type_for(path) : "text/plain");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              app->config().content_policy_text().c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              (std::string(kScheme) + "://" + kOriginHost).c_str());
  // The response takes ownership of the headers, which is why they are not released with the other
  // objects at the end.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// An automation session asks for a view to drive. It gets the existing view of the window labelled
// main, not a new one, and null when there is no such window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  auto main = app->find("main");
  return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tavrin");
  webkit_application_info_set_version(info, 0, 1, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// A window without a native frame that still has resize edges and a shadow: GTK decorates it on
// the client side when it has a title bar of its own, and this one is empty and never shown (the
// page draws the title bar). With a compositor GTK draws the shadow and takes the edges around
// it; without one it keeps a thin frame for the edges, drawn here in the page's colours.
constexpr const char* kFramelessCss = R"CSS(
window.quillet-frameless decoration { border-radius: 0; }
window.quillet-frameless.solid-csd decoration {
  margin: 0; padding: 4px; border: 1px solid #333a48; border-radius: 0;
  background-color: #0f1117; box-shadow: none;
}
)CSS";

// Has to be called before the window is realized, because GTK accepts a custom title bar only
// until then. The style sheet is added to the screen once, for the first such window, and matches
// the others through their style class.
void use_frameless_decorations(GtkWindow* win) {
  static bool css_added = false;
  if (!css_added) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kFramelessCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    css_added = true;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(win)), "quillet-frameless");
  GtkWidget* title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  // Without this, the gtk_widget_show_all in show and build_windows would make the empty title bar
  // visible.
  gtk_widget_set_no_show_all(title_bar, TRUE);
  gtk_window_set_titlebar(win, title_bar);
  // GTK draws its client-side frame only for a decorated window, so decorations are on here
  // although the configuration asks for none.
  gtk_window_set_decorated(win, TRUE);
}

// Makes the web context, the router and all windows. The order matters: the scheme is registered
// before a view loads from it, the router exists before a page can send a message, and each window
// is in the map before its page starts loading.
Status GtkApp::build_windows() {
  std::string dir = options_.data_home + "/" + spec_.config.identifier + "/webview";
  std::error_code ec;
  // The error code keeps a failure from throwing, and the result is not checked, so start-up goes
  // on.
  std::filesystem::create_directories(dir, ec);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", (dir + "/data").c_str(),
                                      "base-cache-directory", (dir + "/cache").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Without these two registrations WebKit would not treat the scheme as a secure origin, which
  // some web features require, nor allow cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context_, kScheme, on_asset_request, this, nullptr);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  watch_layout();
  router_ = std::make_unique<Router>(*this, spec_.command_handler,
                                     [this](const std::string& label, const std::string& op,
                                            Invocation& inv) { return window_op(label, op, inv); });

  if (auto icon = embedded_icon(); !icon.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.data()), icon.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns the pixbuf, so the icon is set before the loader is released.
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    } else {
      std::fprintf(stderr, "warning: the default window icon could not be loaded\n");
    }
    g_object_unref(loader);
  }

  WebKitWebView* first_view = nullptr;
  for (const auto& config : spec_.config.windows) {
    auto w = std::make_shared<GtkWindowImpl>(*this, config);
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, config.width, config.height);
    if (config.min_width) {
      GdkGeometry hints{};
      hints.min_width = *config.min_width;
      hints.min_height = *config.min_height;
      gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(win, config.resizable);
    // The frameless style serves windows that want resize edges and a shadow but no native frame.
    // If one of the three conditions is missing, the decorated flag alone decides.
    if (!config.decorations && config.shadow && config.resizable) {
      use_frameless_decorations(win);
    } else {
      gtk_window_set_decorated(win, config.decorations);
    }
    gtk_window_set_deletable(win, config.closable);
    if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(win, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
    gtk_window_set_accept_focus(win, config.focusable);
    gtk_window_set_focus_on_map(win, config.focused);
    // The utility type suggests to the window manager a small auxiliary window, which is usually
    // shown without minimize and maximize buttons.
    if (!config.maximizable && !config.minimizable) {
      gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    }

    // Fully clear unless an opaque background is configured below. The same colour goes to the
    // view, which shows it until the page paints.
    GdkRGBA background{0, 0, 0, 0};
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w->window);
      // Transparency needs a visual with an alpha channel, set before the window is realized. A
      // screen without one still gets its window, on the default visual.
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(w->window, rgba);
      }
      gtk_widget_set_app_paintable(w->window, TRUE);
    } else if (config.background) {
      const auto& c = *config.background;
      // GdkRGBA channels run from 0 to 1 and the configured ones from 0 to 255, so 51 becomes 0.2.
      background = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
      GtkCssProvider* css = gtk_css_provider_new();
      char rule[96];
      std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", c[0],
                    c[1], c[2], c[3] / 255.0);
      gtk_css_provider_load_from_data(css, rule, -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(w->window),
                                     GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
    }

    w->ucm = webkit_user_content_manager_new();
    // Lives as long as the signal connection; the closure's destroy notify deletes it.
    auto* message_ctx = new MessageContext{this, config.label};
    g_signal_connect_data(
        w->ucm, "script-message-with-reply-received::tavrin", G_CALLBACK(on_script_message),
        message_ctx, [](gpointer d, GClosure*) { delete static_cast<MessageContext*>(d); },
        GConnectFlags(0));
    // Registered after the signal is connected, so that no message can arrive before its receiver.
    webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, "tavrin",
                                                                           nullptr);
    std::string script = kBridgeScript;
    // js_string adds the quotes, so the label main becomes the literal "main" in the script. The
    // placeholder has 7 characters and must stay in the bridge script: if find came back
    // empty-handed, replace would throw.
    script.replace(script.find("%LABEL%"), 7, js_string(config.label));
    // Only the top frame gets the bridge, and it gets it at document start, before the page's own
    // scripts run.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->ucm, user_script);
    webkit_user_script_unref(user_script);

    // Every view after the first is related to it, so all pages share one web process (the
    // companion's small page costs no process of its own); a related view takes the first one's
    // context and automation flag. Each view keeps its own content manager, whose handler names
    // the window: a message still carries its sender's label.
    if (first_view) {
      w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view,
                                             "user-content-manager", w->ucm, nullptr));
    } else {
      w->view = WEBKIT_WEB_VIEW(g_object_new(
          WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", w->ucm,
          "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
      first_view = w->view;
    }
    // The view took its own reference when it was constructed, so the one from
    // webkit_user_content_manager_new is given back.
    g_object_unref(w->ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_web_view_set_background_color(w->view, &background);

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    // The handlers receive a plain pointer and own nothing; the shared_ptr in windows_ is what
    // keeps the object alive for them. Labels must be unique for that, as a second window with the
    // same label would take the first one's entry.
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_view_button_press), w.get());
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w.get());
    // Made before the configure, map and unmap handlers are connected and before the window enters
    // the map, since their code and window_op use the tracker without a null check.
    w->tracker = std::make_unique<WindowTracker>(w->window, GTK_WIDGET(w->view), !config.resizable);
    g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w.get());
    g_signal_connect(w->window, "map-event", G_CALLBACK(on_map), w.get());
    g_signal_connect(w->window, "unmap-event", G_CALLBACK(on_unmap), w.get());
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w.get());

    // A window that cannot be resized takes its content's size, so the view asks for it.
    if (!config.resizable)
      gtk_widget_set_size_request(GTK_WIDGET(w->view), config.width, config.height);
    // The window takes over the view's floating reference, so w->view is a borrowed pointer from
    // here on.
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    {
      std::lock_guard lock(windows_mutex_);
      windows_[config.label] = w;
    }
    std::string url = std::string(kScheme) + "://" + kOriginHost + "/" + config.page;
    webkit_web_view_load_uri(w->view, url.c_str());
    if (config.visible) {
      gtk_widget_show_all(w->window);
    } else {
      // Realizing a hidden window gives it its GdkWindow, which the input shape in window_op
      // needs. The view is marked visible on its own, because gtk_window_present shows only the
      // toplevel and would otherwise bring up an empty window.
      gtk_widget_realize(w->window);
      gtk_widget_show(GTK_WIDGET(w->view));
    }
  }
  return {};
}

// ---- window operations from pages -----------------------------------------------------------

Json rect_json(const ScreenRect& r) {
  return Json{{"position", {{"x", r.x}, {"y", r.y}}},
              {"size", {{"width", r.width}, {"height", r.height}}}};
}

// The scale comes from the caller, as an X11Monitor is not asked for one: all monitors in a reply
// carry the scale of the window that asked.
Json monitor_json(const X11Monitor& m, int scale) {
  Json out = rect_json(m.rect);
  out["name"] = m.name;
  out["scaleFactor"] = scale;
  out["workArea"] = rect_json(m.work_area);
  return out;
}

// The monitors as X11 has them (physical pixels); errors from windows that vanish meanwhile are
// trapped here.
std::vector<X11Monitor> monitors_of(GdkDisplay* display, WorkAreas work_areas = WorkAreas::Read) {
  if (!GDK_IS_X11_DISPLAY(display)) return {};
  gdk_x11_display_error_trap_push(display);
  auto monitors = read_x11_monitors(gdk_x11_display_get_xdisplay(display), work_areas);
  gdk_x11_display_error_trap_pop_ignored(display);
  return monitors;
}

// Keeps the order, so an index found in the rectangles also names the monitor in the original
// list; current_monitor relies on that.
std::vector<ScreenRect> rects_of(const std::vector<X11Monitor>& monitors) {
  std::vector<ScreenRect> rects;
  for (const auto& m : monitors) rects.push_back(m.rect);
  return rects;
}

// The virtual screen in physical pixels; a display without monitors gives the default screen.
ScreenRect virtual_screen_of(GdkDisplay* display) {
  // Work areas are skipped, as only the monitors' rectangles count for the bounds.
  if (auto screen = virtual_screen(rects_of(monitors_of(display, WorkAreas::Skip)))) {
    return *screen;
  }
  return {0, 0, 1920, 1080};
}

// Carries out a window operation that a page sent. It calls GTK directly instead of going through
// on_loop, so it must run on the loop thread. Apart from outer_position and outer_size, it answers
// before it returns.
bool GtkApp::window_op(const std::string& label, const std::string& op, Invocation& inv) {
  auto w = find(label);
  if (!w) {
    inv.responder.reject("window `" + label + "` not found");
    return true;
  }
  GtkWindow* win = GTK_WINDOW(w->window);
  WindowTracker& tracker = *w->tracker;
  Args args(inv);
  int scale = tracker.scale();
  // Reads a whole number from the arguments. Fractions are cut towards zero, so 12.9 gives 12 and
  // -0.5 gives 0.
  auto integer = [&](const char* key) -> Result<int> {
    auto v = args.value(key);
    if (!v.ok()) return quillet::fail(v.error());
    if (!v.value().is_number()) {
      return fail_text(
          args.error(key, "expected a number, got " + quillet::describe_json(v.value())));
    }
    double d = v.value().get<double>();
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // The bounds of ten million fit an int, which keeps the cast below defined.
    if (!(d > -1e7 && d < 1e7)) return fail_text(args.error(key, "out of range"));
    return static_cast<int>(d);
  };

  if (op == "close") {
    bool prevent = false;
    on_close_request(*w, &prevent);
    // The page's close only hides the window; the GtkWindow and its page stay, and show can bring
    // them back.
    if (!prevent) gtk_widget_hide(w->window);
    inv.responder.resolve(Json());
  } else if (op == "minimize") {
    gtk_window_iconify(win);
    inv.responder.resolve(Json());
  } else if (op == "toggle_maximize") {
    if (gtk_window_is_maximized(win)) {
      gtk_window_unmaximize(win);
    } else {
      gtk_window_maximize(win);
    }
    inv.responder.resolve(Json());
  } else if (op == "is_maximized") {
    inv.responder.resolve(Json(static_cast<bool>(gtk_window_is_maximized(win))));
  } else if (op == "is_visible") {
    inv.responder.resolve(Json(static_cast<bool>(gtk_widget_get_visible(w->window))));
  } else if (op == "start_dragging") {
    // The window manager takes over the move from the press that on_view_button_press recorded.
    // The answer goes out when the move has been asked for, not when it ends.
    gtk_window_begin_move_drag(win, static_cast<gint>(w->last_button),
                               static_cast<gint>(w->last_root_x), static_cast<gint>(w->last_root_y),
                               w->last_time);
    inv.responder.resolve(Json());
  } else if (op == "set_focus") {
    gtk_window_present(win);
    inv.responder.resolve(Json());
  } else if (op == "set_ignore_cursor_events") {
    auto ignore = args.boolean("ignore");
    if (!ignore.ok()) {
      inv.responder.reject(ignore.error().text);
      return true;
    }
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    if (gdk) {
      // An empty input region lets every pointer event through to whatever lies below; a null
      // region removes the shape, and the whole window takes input again.
      if (ignore.value()) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
      } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
      }
    }
    inv.responder.resolve(Json());
  } else if (op == "set_position") {
    auto x = integer("x");
    // The second argument is read only if the first was good, so the error names the first bad
    // one. set_size does the same with width and height.
    auto y = x.ok() ? integer("y") : x;
    if (!x.ok() || !y.ok()) {
      inv.responder.reject(!x.ok() ? x.error().text : y.error().text);
      return true;
    }
    // The requested place is first limited against the window's size and the bounds of all
    // monitors, so the window may end up elsewhere than the page asked.
    WindowPoint at = clamp_window_position({x.value(), y.value()}, tracker.size(),
                                           virtual_screen_of(gtk_widget_get_display(w->window)));
    tracker.move(at);
    inv.responder.resolve(Json());
  } else if (op == "set_size") {
    auto width = integer("width");
    auto height = width.ok() ? integer("height") : width;
    if (!width.ok() || !height.ok()) {
      inv.responder.reject(!width.ok() ? width.error().text : height.error().text);
      return true;
    }
    // Zero and negative sizes are refused here, before clamping. The value checked is already cut
    // to an integer, so a width of 0.5 counts as 0 and is refused.
    if (width.value() <= 0 || height.value() <= 0) {
      inv.responder.reject(args.error("width", "the size must be positive"));
      return true;
    }
    WindowSize size =
        clamp_window_size({width.value(), height.value()},
                          virtual_screen_of(gtk_widget_get_display(w->window)), scale);
    tracker.resize(size);
    inv.responder.resolve(Json());
  } else if (op == "outer_position" || op == "outer_size") {
    // Read once the moves and resizes asked for have arrived, so a page reads what it just set.
    auto responder = std::make_shared<Responder>(std::move(inv.responder));
    bool position = op == "outer_position";
    // The callback may run later, so it shares ownership of the window and of the responder, which
    // has been moved out of the invocation.
    tracker.when_settled([w, responder, position] {
      if (position) {
        WindowPoint at = w->tracker->position();
        responder->resolve(Json{{"x", at.x}, {"y", at.y}});
      } else {
        WindowSize size = w->tracker->size();
        responder->resolve(Json{{"width", size.width}, {"height", size.height}});
      }
    });
  } else if (op == "scale_factor") {
    inv.responder.resolve(Json(scale));
  } else if (op == "current_monitor") {
    auto monitors = monitors_of(gtk_widget_get_display(w->window));
    WindowPoint at = tracker.position();
    WindowSize size = tracker.size();
    auto index = monitor_of_window(rects_of(monitors), {at.x, at.y, size.width, size.height});
    // A window that lies on no monitor gets null, not an error.
    inv.responder.resolve(index ? monitor_json(monitors[*index], scale) : Json());
  } else if (op == "primary_monitor") {
    // Stays null, and is sent as null, when no monitor is marked primary.
    Json primary;
    for (const auto& m : monitors_of(gtk_widget_get_display(w->window))) {
      if (m.primary) primary = monitor_json(m, scale);
    }
    inv.responder.resolve(std::move(primary));
  } else if (op == "available_monitors") {
    Json list = Json::array();
    for (const auto& m : monitors_of(gtk_widget_get_display(w->window))) {
      list.push_back(monitor_json(m, scale));
    }
    inv.responder.resolve(std::move(list));
  } else {
    return false;
  }
  return true;
}

// ---- monitor layout changes ---------------------------------------------------------------
// A display removed (a RandR output gone, or a RandR 1.5 monitor deleted, which shows only as
// the root window's ConfigureNotify) can leave a window where no monitor is. As Windows does, such
// a window is brought into the primary monitor's work area; its page sees "window://moved".

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  // Sees raw X events before GDK does and lets them all continue, since GDK needs them as well.
  // RandR numbers its events from a base given at run time: with base 89, RRScreenChangeNotify is
  // 89 and RRNotify is 90.
  auto* app = static_cast<GtkApp*>(data);
  const auto* ev = static_cast<const XEvent*>(xevent);
  bool root_configured = ev->type == ConfigureNotify && ev->xconfigure.window == app->root_xid_;
  bool randr =
      app->randr_event_base_ >= 0 && (ev->type == app->randr_event_base_ + RRScreenChangeNotify ||
                                      ev->type == app->randr_event_base_ + RRNotify);
  if (root_configured || randr) app->layout_changed();
  return GDK_FILTER_CONTINUE;
}

void GtkApp::watch_layout() {
  GdkDisplay* display = gdk_display_get_default();
  // On a display that is not X11 nothing is watched, and layout changes do not lead to a check.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = gdk_x11_display_get_xdisplay(display);
  root_xid_ = DefaultRootWindow(x);
  int error_base = 0;
  if (!XRRQueryExtension(x, &randr_event_base_, &error_base)) randr_event_base_ = -1;
  // Add to what this connection already selects on the root (GDK selects its own events).
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, root_xid_, &attributes)) {
    // XSelectInput replaces this client's whole mask for the window. Passing StructureNotifyMask
    // alone would cut off the root events GDK has selected.
    XSelectInput(x, root_xid_, attributes.your_event_mask | StructureNotifyMask);
  }
  if (randr_event_base_ >= 0) XRRSelectInput(x, root_xid_, RRScreenChangeNotifyMask);
  gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, this);
}

void GtkApp::layout_changed() {
  // One check for a burst of notifications.
  if (layout_timer_) return;
  // The first notification starts the wait and later ones do not prolong it: with notifications at
  // 0, 30 and 90 ms there is one check, about 100 ms after the first.
  layout_timer_ = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<GtkApp*>(data);
        // Cleared before the check, so that a change reported from then on starts a new timer.
        app->layout_timer_ = 0;
        app->check_layout();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Moves windows that the new layout left off every monitor. With only a 1920 by 1080 monitor at
// the origin remaining, a window at x 2000 touches none and is brought into the primary's work
// area. Without a primary monitor there is no target, and nothing moves.
void GtkApp::check_layout() {
  auto monitors = monitors_of(gdk_display_get_default());
  const X11Monitor* primary = nullptr;
  for (const auto& m : monitors) {
    // Points into monitors, which must not change while primary is in use.
    if (m.primary) primary = &m;
  }
  if (!primary) return;
  std::vector<std::shared_ptr<GtkWindowImpl>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    // Copied so that the mutex is free during the moves, because emit_to locks it again.
    for (auto& [label, w] : windows_) windows.push_back(w);
  }
  auto rects = rects_of(monitors);
  for (auto& w : windows) {
    WindowPoint at = w->tracker->position();
    WindowSize size = w->tracker->size();
    auto to = rescue_position(rects, {at.x, at.y, size.width, size.height}, primary->work_area);
    // An empty result means this window can stay where it is.
    if (!to) continue;
    w->tracker->move(*to);
    // A hidden window gets no ConfigureNotify; its page learns of the move all the same.
    if (!gtk_widget_get_mapped(w->window)) {
      (void)emit_to(w->label(), "window://moved", Json{{"x", to->x}, {"y", to->y}});
    }
  }
}

// ---- tray ---------------------------------------------------------------------------------

Status GtkTray::set_menu(TrayMenu new_menu) {
  return app_.on_loop([this, menu = std::move(new_menu)]() -> Status {
    if (item) item->set_menu(menu);
    return {};
  });
}

Status GtkTray::set_tooltip(std::string text) {
  return app_.on_loop([this, text = std::move(text)]() -> Status {
    if (item) item->set_tooltip(text);
    return {};
  });
}

// Creates the desktop's tray item and remembers it as the application's one tray; a further call
// replaces the remembered one. Failing to create the item is an error, while a failed icon file
// only costs the icon and a warning.
Result<std::shared_ptr<TrayIcon>> GtkApp::create_tray(TrayOptions options) {
  auto tray = std::make_shared<GtkTray>(*this, options.id);
  platform::linux_desktop::StatusNotifierOptions sni;
  sni.id = options.id;
  sni.title =
      spec_.config.windows.empty() ? spec_.config.product_name : spec_.config.windows.front().title;
  sni.tooltip = options.tooltip;
  sni.menu = std::move(options.menu);
  sni.on_menu = std::move(options.on_menu);
  sni.on_icon = std::move(options.on_icon);
  if (options.use_default_icon && !embedded_icon().empty()) {
    // Hosts read the icon from a file: one in the user's cache folder, reused by every start.
    std::string folder =
        std::string(g_get_user_cache_dir()) + "/" + spec_.config.identifier + "/tray";
    auto file = platform::linux_desktop::cached_file(folder, "tavrin.png", embedded_icon());
    if (file.ok()) {
      sni.icon_file = file.value();
    } else {
      std::fprintf(stderr, "warning: the tray icon file: %s\n", file.error().text.c_str());
    }
  }
  auto item = platform::linux_desktop::StatusNotifierItem::create(std::move(sni));
  if (!item.ok()) return quillet::fail(item.error());
  // The item is in place before tray_ is set, so tray_by_id does not hand out a tray that still
  // lacks it.
  tray->item = std::move(item.value());
  {
    std::lock_guard lock(windows_mutex_);
    tray_ = tray;
  }
  return std::shared_ptr<TrayIcon>(tray);
}

// ---- the loop -------------------------------------------------------------------------------

int GtkApp::run(const RunEventHook& hook) {
  // Made before setup is posted, so that an exit called from setup finds a loop.
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Setup runs once the loop is ready; its failure ends start-up.
  post([this] {
    if (!spec_.setup) return;
    Status st = spec_.setup(*this);
    if (!st.ok()) {
      std::fprintf(stderr, "error while running Quillet: setup failed: %s\n",
                   st.error().text.c_str());
      // _Exit ends the process without running destructors or flushing streams, so the message is
      // flushed by hand.
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  // On this thread post can run setup at once, before the loop has started, and quitting a loop
  // that is not running has no lasting effect. An exit requested by then is therefore caught by
  // the flag; without this test the loop would run with nobody left to end it.
  if (!exit_requested_) g_main_loop_run(loop_);
  if (hook) {
    // Both events are reported after the loop has ended, in this order, so the hook can no longer
    // stop the exit.
    hook(*this, RunEvent::ExitRequested);
    hook(*this, RunEvent::Exit);
  }
  return exit_code_;
}

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(BackendOptions options) : options_(std::move(options)) {}

  // Opens the display first, as everything after it needs GTK. The app is constructed here, which
  // makes the calling thread the loop thread; run has to be called on it too.
  Result<std::shared_ptr<App>> build(BuildSpec spec) override {
    if (!gtk_init_check(nullptr, nullptr)) return fail_text("cannot open the display");
    // Taken out before spec is moved into the app, then called when the app exists but has no
    // windows yet.
    auto prepare = std::move(spec.prepare);
    auto app = std::make_unique<GtkApp>(options_, std::move(spec));
    if (prepare) prepare(*app);
    if (Status st = app->build_windows(); !st.ok()) return quillet::fail(st.error());
    return std::shared_ptr<App>(std::move(app));
  }

  int run(App& app, const RunEventHook& on_run_event) override {
    // The cast is unchecked: app must be one that build of this backend returned.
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
