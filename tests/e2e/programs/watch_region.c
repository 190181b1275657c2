/* Watches one region of the screen, as composited, until its standard input ends (at most a
   minute): reads it again and again as fast as the X server answers and prints, for each reading,
   the milliseconds since the first one, how many of its pixels differ from a colour (by more
   than 48 in a channel) and how many are black (no channel above 4: what the server shows of a
   transparent window's clear pixels where no compositor blends them away). A test compares these
   counts with the count at rest to see whether what is drawn there ever went away, frame by frame,
   which a screenshot now and then would miss.

     watch_region X Y WIDTH HEIGHT '#RRGGBB'

   Prints "ready" after the first reading, then one "MS COUNT BLACK" line per reading. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static unsigned channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  unsigned long v = (pixel >> shift) & mask;
  return (unsigned)(v * 255 / mask);
}

/* Whether the standard input has ended (what a test writes to it is read and dropped). */
static int input_ended(void) {
  struct pollfd p = {0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  char buffer[64];
  return read(0, buffer, sizeof buffer) <= 0;
}

static int differs(unsigned a, unsigned b) {
  return (a > b ? a - b : b - a) > 48;
}

int main(int argc, char** argv) {
  unsigned r = 0, g = 0, b = 0;
  if (argc != 6 || sscanf(argv[5], "#%02x%02x%02x", &r, &g, &b) != 3) {
    fprintf(stderr, "usage: watch_region X Y WIDTH HEIGHT '#RRGGBB'\n");
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]);
  unsigned width = (unsigned)atoi(argv[3]), height = (unsigned)atoi(argv[4]);
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  Window root = DefaultRootWindow(d);
  Visual* visual = DefaultVisual(d, DefaultScreen(d));
  double start = now_ms();
  for (int first = 1;; first = 0) {
    XImage* image = XGetImage(d, root, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return 1;
    unsigned long count = 0, black = 0;
    for (unsigned j = 0; j < height; ++j) {
      for (unsigned i = 0; i < width; ++i) {
        unsigned long p = XGetPixel(image, (int)i, (int)j);
        unsigned pr = channel(p, visual->red_mask), pg = channel(p, visual->green_mask),
                 pb = channel(p, visual->blue_mask);
        if (differs(pr, r) || differs(pg, g) || differs(pb, b)) ++count;
        if (pr <= 4 && pg <= 4 && pb <= 4) ++black;
      }
    }
    XDestroyImage(image);
    double at = now_ms() - start;
    if (first) printf("ready\n");
    printf("%.1f %lu %lu\n", at, count, black);
    fflush(stdout);
    if (at >= 60000.0 || input_ended()) break;
  }
  XCloseDisplay(d);
  return 0;
}
