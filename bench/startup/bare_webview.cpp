// The floor the app's start-up and memory are compared with: a bare WebKitGTK program of our own,
// one GTK window per web view, pages from a custom scheme, one script message handler that
// answers at once. It does nothing else (no tray, no keyring, no database, no HTTP client).
//
//   quillet_bare_webview [--pages DIR] [--related] [--automation] [--companion MODE]
//
// Without --pages it serves two small static pages of its own; with it, index.html, zuki.html
// and their assets from DIR (the app's built pages, dist/). The windows are titled "TAVRIN"
// (1100 × 720, shown) and "Zuki" (112 × 136, created hidden), like the app's. --related creates
// the second view related to the first, so both share one web process. --automation lets
// WebKitWebDriver drive it, as the app's flag of the same name does.
//
// --companion makes the second window the floor the companion window's cost is compared with:
// transparent, undecorated and kept above, shown at the bottom right of the screen (MODE "off":
// hidden), its page showing the same visible change as the companion with nothing else:
//   idle     a 96-px sprite (32 × 32 pixels at three times) changing frame every 1.6 s
//   session  the sprite every 1.2 s and a timer pill under it whose clock ticks each second
//   bubble   the sprite, and a 232-px bubble over it whose bar runs down each second

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kScheme = "bare";

constexpr const char* kMainPage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>TAVRIN</title>
<style>html,body{height:100%;margin:0;background:#0f1117;color:#f1f5f9;font:14px/20px sans-serif}
header{height:36px;border-bottom:1px solid #333a48;display:flex;align-items:center;padding-left:12px}
main{display:flex;height:calc(100% - 37px);align-items:center;justify-content:center}</style>
</head><body><header>TAVRIN</header><main><p>Starting…</p></main></body></html>
)";

constexpr const char* kZukiPage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Zuki</title>
<style>html,body{background:transparent;margin:0}</style></head><body></body></html>
)";

// The companion floor's page: a pixel sprite blitted from a sheet of two frames drawn here, a
// pill and a bubble as the companion draws them (solid fills and a hairline border).
constexpr const char* kFloorPage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Zuki</title>
<style>html,body{background:transparent;margin:0;overflow:hidden;font:11px monospace;color:#f1f5f9}
#col{position:absolute;right:8px;bottom:8px;width:96px;display:flex;flex-direction:column;align-items:center}
canvas{width:96px;height:96px;image-rendering:pixelated}
#pill{margin-top:4px;height:18px;line-height:18px;padding:0 10px;border-radius:10px;background:#2d3342;border:1px solid #333a48}
#bubble{position:absolute;right:8px;bottom:136px;width:230px;height:120px;border-radius:12px;background:#2d3342;border:1px solid #333a48}
#bar{margin:90px 12px 0;height:4px;background:#10b981;border-radius:2px}</style></head>
<body><div id="bubble" hidden><div id="bar"></div></div>
<div id="col"><canvas width="96" height="96"></canvas><div id="pill" hidden></div></div>
<script>
const mode = new URLSearchParams(location.search).get('mode') || 'idle';
const sheet = document.createElement('canvas'); sheet.width = 64; sheet.height = 32;
const s = sheet.getContext('2d');
for (let f = 0; f < 2; f++) {
  s.fillStyle = '#004f10'; s.fillRect(f * 32 + 6, 8 + f, 20, 22 - f);
  s.fillStyle = '#4cb963'; s.fillRect(f * 32 + 8, 10 + f, 16, 18 - f);
  s.fillStyle = '#f6f8ee'; s.fillRect(f * 32 + 11, 14 + f, 3, 3 - f); s.fillRect(f * 32 + 18, 14 + f, 3, 3 - f);
}
const c = document.querySelector('canvas').getContext('2d');
c.imageSmoothingEnabled = false;
let frame = 0;
const draw = () => { c.clearRect(0, 0, 96, 96); c.drawImage(sheet, frame * 32, 0, 32, 32, 0, 0, 96, 96); };
draw();
setInterval(() => { frame ^= 1; draw(); }, mode === 'session' ? 1200 : 1600);
const pill = document.getElementById('pill'), bubble = document.getElementById('bubble');
let left = 25 * 60;
if (mode === 'session') {
  pill.hidden = false;
  const tick = () => { pill.textContent = String(Math.floor(left / 60)).padStart(2, '0') + ':' + String(left % 60).padStart(2, '0') + ' left'; left--; };
  tick(); setInterval(tick, 1000);
}
if (mode === 'bubble') {
  bubble.hidden = false;
  const bar = document.getElementById('bar'); let w = 100;
  setInterval(() => { w = w > 0 ? w - 1 : 100; bar.style.width = w + '%'; }, 1000);
}
</script></body></html>
)";

struct Options {
  const char* pages = nullptr;
  bool related = false;
  bool automation = false;
  // The companion floor's mode, or none for the start-up floor's hidden window.
  const char* companion = nullptr;
};

Options options;
WebKitWebView* main_view = nullptr;

const char* mime_for(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::size_t n = std::strlen(ext);
    return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  GBytes* body = nullptr;
  if (options.pages) {
    // Only plain names below the folder; the bench serves its own files.
    if (path.find("..") == std::string::npos) {
      gchar* file = g_build_filename(options.pages, path.c_str(), nullptr);
      gchar* data = nullptr;
      gsize size = 0;
      if (g_file_get_contents(file, &data, &size, nullptr)) body = g_bytes_new_take(data, size);
      g_free(file);
    }
  } else if (path == "/index.html") {
    body = g_bytes_new_static(kMainPage, std::strlen(kMainPage));
  } else if (path == "/zuki.html") {
    body = g_bytes_new_static(kZukiPage, std::strlen(kZukiPage));
  } else if (path == "/zuki-floor.html") {
    body = g_bytes_new_static(kFloorPage, std::strlen(kFloorPage));
  }
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, mime_for(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// The whole of the "host": every message is answered with the same small JSON text.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  JSCValue* answer =
      jsc_value_new_string(jsc_value_get_context(value), R"({"ok":true,"value":null})");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  return main_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tavrin");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

WebKitWebView* make_view(WebKitWebContext* context, WebKitWebView* related, const char* title,
                         int width, int height, bool visible) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  WebKitWebView* view;
  if (related) {
    // A related view takes the first one's context and automation flag.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", ucm, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", ucm, "is-controlled-by-automation",
                                        options.automation, nullptr));
  }
  g_object_unref(ucm);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_main_quit), nullptr);
  bool floor = options.companion && std::strcmp(title, "Zuki") == 0;
  if (floor) {
    // As the companion window is made: transparent, no frame, above the others.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, rgba);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    GdkRectangle screen{};
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
    gtk_window_move(GTK_WINDOW(window), screen.x + screen.width - width - 24,
                    screen.y + screen.height - height - 24);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  std::string url =
      std::string(kScheme) + "://localhost/" +
      (floor ? std::string("zuki-floor.html?mode=") + options.companion
             : std::string(std::strcmp(title, "Zuki") == 0 ? "zuki.html" : "index.html"));
  webkit_web_view_load_uri(view, url.c_str());
  if (visible) {
    gtk_widget_show_all(window);
  } else {
    gtk_widget_realize(window);
    gtk_widget_show(GTK_WIDGET(view));
  }
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      options.pages = argv[++i];
    } else if (std::strcmp(argv[i], "--related") == 0) {
      options.related = true;
    } else if (std::strcmp(argv[i], "--automation") == 0) {
      options.automation = true;
    } else if (std::strcmp(argv[i], "--companion") == 0 && i + 1 < argc) {
      options.companion = argv[++i];
    } else {
      g_printerr("usage: %s [--pages DIR] [--related] [--automation] [--companion MODE]\n",
                 argv[0]);
      return 2;
    }
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, nullptr, nullptr);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  main_view = make_view(context, nullptr, "TAVRIN", 1100, 720, true);
  bool bubble = options.companion && std::strcmp(options.companion, "bubble") == 0;
  bool shown = options.companion && std::strcmp(options.companion, "off") != 0;
  make_view(context, options.related ? main_view : nullptr, "Zuki", bubble ? 248 : 112,
            bubble ? 280 : 136, shown);
  gtk_main();
  return 0;
}
