// The start-up benchmark's eye: watches the whole screen of the display and prints, in CLOCK_MONOTONIC nanoseconds,
// when a picture of it first holds more than <min> red pixels (among every third pixel of every third row); the time
// printed is the start of that picture's capture. A capture takes a few milliseconds here; ImageMagick's `import`
// took 60-70 ms, too coarse for start-up times.
// Built and run by scripts/bench-startup.mjs.
//   bench-watch <min> <timeout-ms>     exit 0: seen; 1: not within the time; 2: no display
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/** A channel of a pixel scaled to 0-255, from the image's mask of it. */
static unsigned channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return (unsigned)(((pixel >> shift) & mask) * 255 / mask);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int min = atoi(argv[1]);
  const long long deadline = now_ns() + atoll(argv[2]) * 1000000LL;
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attrs;
  XGetWindowAttributes(display, root, &attrs);
  while (now_ns() < deadline) {
    const long long at = now_ns();
    XImage* image = XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image) return 2;
    int red = 0;
    for (int y = 0; y < attrs.height; y += 3) {
      for (int x = 0; x < attrs.width; x += 3) {
        const unsigned long p = XGetPixel(image, x, y);
        if (channel(p, image->red_mask) > 220 && channel(p, image->green_mask) < 40 && channel(p, image->blue_mask) < 40) red++;
      }
    }
    XDestroyImage(image);
    if (red > min) {
      printf("%lld\n", at);
      return 0;
    }
    const struct timespec pause = {0, 2000000};
    nanosleep(&pause, NULL);
  }
  return 1;
}
