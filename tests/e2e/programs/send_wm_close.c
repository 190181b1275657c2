/* Sends a window manager's close request (WM_DELETE_WINDOW) to the top-level window whose title
   is argv[1], the way a desktop's close button does. Exit 0 when sent, 1 when no such window. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

/* Searches depth first, testing the window itself before its children: the UTF-8 _NET_WM_NAME
   first, then the older WM_NAME. The match must be exact, and 0 means that nothing matched. */
static Window find(Display* d, Window w, const char* title, Atom net_name, Atom utf8) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  /* The length counts 32-bit units, so up to 4096 bytes are read; Xlib adds a zero byte after
     them, which strcmp needs. */
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    int match = strcmp((char*)data, title) == 0;
    XFree(data);
    if (match) return w;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    int match = strcmp(name, title) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attrs;
    /* Unmapped children are skipped with all they contain. XQueryTree lists siblings bottom to
       top, so of two with the same title the lower one wins. */
    if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable) {
      found = find(d, children[i], title, net_name, utf8);
    }
  }
  if (children) XFree(children);
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: send_wm_close <window title>\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Window w = find(d, DefaultRootWindow(d), argv[1], net_name, utf8);
  if (!w) return 1;
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  /* Format 32 selects data.l, whose items are longs even where a long has 64 bits. */
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  /* With an empty event mask the server delivers the event to the client that created the window. */
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}
