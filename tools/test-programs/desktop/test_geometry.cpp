// A window shaped like the companion's (undecorated, fixed size, 112×136 logical pixels, content
// that would rather be larger) whose geometry goes through the shell's WindowTracker and whose X
// shapes go through its WindowShape, for the functional tests of moving and resizing in device
// pixels at any GDK_SCALE and of the input and bounding shapes.
//
//   quillet-test-geometry      prints "ready" once the window is shown, then follows commands on
//                              standard input, one a line, answering each with one line:
//     move X Y                 device pixels                        → "ok"
//     resize W H               logical pixels                       → "ok"
//     read                     once settled → "X Y W H" (outer position and size, device pixels)
//     hide | show                                                   → "ok"
//     shape [X Y W H]...       the drawn parts, logical pixels      → "ok"
//     click-through on|off                                          → "ok"
//     xid                      → the window's X id, in decimal
//   The end of the input ends the program.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "shell/gtk/window_shape.h"
#include "shell/gtk/window_tracker.h"

namespace {

struct Program {
  GtkWidget* window = nullptr;
  GtkWidget* content = nullptr;
  shell::gtk::WindowTracker* tracker = nullptr;
  shell::gtk::WindowShape* shape = nullptr;
  bool announced = false;
};

void answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void run(Program& p, const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  int a = 0, b = 0;
  if (command == "move" && in >> a >> b) {
    p.tracker->move({a, b});
    answer("ok");
  } else if (command == "resize" && in >> a >> b) {
    p.tracker->resize({a, b});
    answer("ok");
  } else if (command == "read") {
    p.tracker->when_settled([&p] {
      auto at = p.tracker->position();
      auto size = p.tracker->size();
      answer(std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(size.width) +
             " " + std::to_string(size.height));
    });
  } else if (command == "shape") {
    std::vector<shell::ScreenRect> drawn;
    shell::ScreenRect r;
    while (in >> r.x >> r.y >> r.width >> r.height) drawn.push_back(r);
    p.shape->set_drawn(std::move(drawn));
    answer("ok");
  } else if (command == "click-through" && in >> command) {
    p.shape->set_click_through(command == "on");
    answer("ok");
  } else if (command == "xid") {
    answer(std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(p.window))));
  } else if (command == "hide") {
    gtk_widget_hide(p.window);
    answer("ok");
  } else if (command == "show") {
    gtk_widget_show_all(p.window);
    answer("ok");
  } else {
    answer("error: " + line);
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& p = *static_cast<Program*>(data);
  gchar* text = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string line(text ? text : "");
  g_free(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) run(p, line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "quillet-test-geometry: no display\n");
    return 2;
  }
  Program p;
  p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(p.window);
  gtk_window_set_title(win, "Quillet geometry");
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_resizable(win, FALSE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_set_default_size(win, 112, 136);
  // Content whose natural width is larger than asked, as a web view's page is: a long line that
  // could be cut short.
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word ";
  p.content = gtk_label_new(words.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(p.content), PANGO_ELLIPSIZE_END);
  gtk_widget_set_size_request(p.content, 112, 136);
  gtk_container_add(GTK_CONTAINER(p.window), p.content);
  shell::gtk::WindowTracker tracker(p.window, p.content, true);
  p.tracker = &tracker;
  shell::gtk::WindowShape shape(p.window);
  p.shape = &shape;
  g_signal_connect(p.window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer t) {
                     auto* tracker = static_cast<shell::gtk::WindowTracker*>(t);
                     tracker->configured(tracker->position());
                     return FALSE;
                   }),
                   &tracker);
  g_signal_connect(p.window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     auto& p = *static_cast<Program*>(data);
                     p.tracker->mapped();
                     if (!p.announced) {
                       p.announced = true;
                       answer("ready");
                     }
                     return FALSE;
                   }),
                   &p);
  g_signal_connect(p.window, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer t) {
                     static_cast<shell::gtk::WindowTracker*>(t)->unmapped();
                     return FALSE;
                   }),
                   &tracker);
  gtk_widget_show_all(p.window);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_input, &p);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
