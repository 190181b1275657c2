// The GTK backend's web views: the web context with the app's URI scheme (the embedded assets
// under the content policy), one view per window with the page bridge injected, navigation kept
// on the app's origin, messages from a page handed to the router with the label of the view they
// came on, events delivered to a page, and the automation session's view.

#include <cstdio>
#include <filesystem>

#include "platform/app_data.h"
#include "shell/gtk/gtk_app.h"
#include "shell/page_bridge.h"
#include "util/atomic_file.h"

namespace shell::gtk {

namespace {

using quillet::Json;

// A parsed URI; navigation decisions compare parsed parts, never prefixes of the text.
bool is_app_uri(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool ok = scheme && host && g_ascii_strcasecmp(scheme, kScheme) == 0 &&
            g_ascii_strcasecmp(host, kOriginHost) == 0 && g_uri_get_port(parsed) == -1 &&
            g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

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

struct MessageContext {
  GtkApp* app;
  std::string label;
};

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
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  Responder responder([app, reply, js](bool ok, Json value, quillet::ErrorCode code) {
    Json envelope =
        ok ? Json{{"ok", true}, {"value", std::move(value)}}
           : Json{{"ok", false}, {"error", std::move(value)}, {"code", error_code_name(code)}};
    std::string body = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto finish = [reply, js, body = std::move(body)] {
      JSCValue* result = jsc_value_new_string(js, body.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    if (app->on_loop_thread()) {
      finish();
    } else {
      app->post(finish);
    }
  });
  app->router_->handle(ctx->label, text, std::move(responder));
  return TRUE;
}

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
  if (path.empty() || path == "/") path = "/index.html";
  auto body = app->assets_.get(path);
  std::string content = body ? std::move(*body) : std::string("Not found");
  GBytes* bytes = g_bytes_new(content.data(), content.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(content.size()));
  webkit_uri_scheme_response_set_status(response, body ? 200 : 404, nullptr);
  std::string mime(body ? mime_type_for(path) : "text/plain");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              app->config().content_policy_text().c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              (std::string(kScheme) + "://" + kOriginHost).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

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

}  // namespace

void GtkApp::create_web_context() {
  // The web views' local storage lives in the application's data folder beside the databases;
  // without one it lives in memory and goes with the process.
  WebKitWebsiteDataManager* data = nullptr;
  auto folder = platform::app_data_dir(platform(), spec_.config.identifier);
  // The pages' storage is the user's alone, also a folder an earlier start left open.
  quillet::Status usable = folder.ok()
                               ? quillet::files::make_private_dirs(folder.value() / "webview")
                               : quillet::Status(quillet::fail(folder.error()));
  if (usable.ok()) {
    std::string dir = (folder.value() / "webview").string();
    data =
        webkit_website_data_manager_new("base-data-directory", (dir + "/data").c_str(),
                                        "base-cache-directory", (dir + "/cache").c_str(), nullptr);
  } else {
    std::fprintf(stderr, "web view storage kept in memory: %s\n", usable.error().text.c_str());
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context_, kScheme, on_asset_request, this, nullptr);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

WebKitWebView* GtkApp::create_view(const WindowConfig& config, WebKitWebView* related,
                                   const GdkRGBA& background) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto* message_ctx = new MessageContext{this, config.label};
  g_signal_connect_data(
      ucm, "script-message-with-reply-received::tavrin", G_CALLBACK(on_script_message), message_ctx,
      [](gpointer d, GClosure*) { delete static_cast<MessageContext*>(d); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "tavrin", nullptr);
  std::string script = page_bridge_script(config.label, options_.automation);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user_script);
  webkit_user_script_unref(user_script);

  // A view related to another shares its web process (the companion's small page costs no
  // process of its own) and takes its context and automation flag. Each view keeps its own
  // content manager, whose handler names the window: a message still carries its sender's label.
  WebKitWebView* view = nullptr;
  if (related) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", ucm, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                        "user-content-manager", ucm, "is-controlled-by-automation",
                                        options_.automation ? TRUE : FALSE, nullptr));
  }
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // A transparent window keeps WebKit's default where a compositing manager runs: drawn without
  // compositing, WebKit lays each partial update of a transparent page over what its backing
  // store held, so a part that turns clear keeps its old pixels and a translucent shadow darkens
  // with each repaint. Where none runs, only the page's drawn parts are on the screen (its
  // window's shape), so that cannot show, while WebKit's compositing shows each new frame a
  // frame late: the shape would then uncover parts not painted yet.
  bool composited_screen = gdk_screen_is_composited(gdk_screen_get_default());
  if (options_.drawing == DrawingMode::non_composited &&
      !(config.transparent && composited_screen)) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_web_view_set_background_color(view, &background);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  return view;
}

void GtkApp::deliver(const std::string& label, std::string_view event, const Json& payload) {
  std::string script =
      "window.__tavrinBridge && window.__tavrinBridge.deliver(" + js_string(event) + ", " +
      js_string(payload.dump(-1, ' ', false, Json::error_handler_t::replace)) + ");";
  post([this, label, script = std::move(script)] {
    auto w = find(label);
    if (!w || !w->view) return;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

}  // namespace shell::gtk
