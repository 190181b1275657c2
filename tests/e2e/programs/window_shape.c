/* Prints the X shapes of one window as a line of JSON: its size and the rectangles of its bounding
   shape (what is drawn on the screen) and of its input shape (what takes the pointer), relative
   to the window's origin. A window without a shape of a kind answers its whole rectangle for it,
   as the X server does. With a second argument the window's frame (the window manager's parent
   of it) is read instead, where a window manager copies the client's shapes.

     window_shape WINDOW-ID [frame]

   Exit 0 when printed, 1 when the window is gone or the server has no shape extension. */
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed = 0;

static int note_error(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  failed = 1;
  return 0;
}

static void print_rectangles(Display* d, Window w, int kind) {
  int count = 0, ordering = 0;
  XRectangle* r = XShapeGetRectangles(d, w, kind, &count, &ordering);
  printf("[");
  for (int i = 0; i < count; ++i) {
    printf("%s[%d,%d,%u,%u]", i ? "," : "", r[i].x, r[i].y, r[i].width, r[i].height);
  }
  printf("]");
  if (r) XFree(r);
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "frame") != 0)) {
    fprintf(stderr, "usage: window_shape WINDOW-ID [frame]\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSetErrorHandler(note_error);
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(d, &event_base, &error_base)) return 1;
  Window w = (Window)strtoul(argv[1], NULL, 0);
  if (argc == 3) {
    Window root = 0, parent = 0, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 1;
    if (children) XFree(children);
    if (parent != root) w = parent;
  }
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs) || failed) return 1;
  printf("{\"width\":%d,\"height\":%d,\"bounding\":", attrs.width, attrs.height);
  print_rectangles(d, w, ShapeBounding);
  printf(",\"input\":");
  print_rectangles(d, w, ShapeInput);
  printf("}\n");
  XSync(d, False);
  XCloseDisplay(d);
  return failed ? 1 : 0;
}
