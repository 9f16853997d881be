// Prints what the pointer looks like where it is, as the XFIXES extension
// reports the cursor the X server shows: "hidden" for a cursor with no
// visible pixel, else "shown WIDTHxHEIGHT". Uses $DISPLAY; exits 1 without a
// display or the extension.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  int events = 0, errors = 0;
  if (!display || !XFixesQueryExtension(display, &events, &errors)) {
    std::fprintf(stderr, "x-cursor-image: no display with the XFIXES extension\n");
    return 1;
  }
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) {
    std::fprintf(stderr, "x-cursor-image: the server gives no cursor image\n");
    return 1;
  }
  bool visible = false;
  // ARGB, one pixel in each unsigned long, alpha in the top byte.
  for (int i = 0; i < image->width * image->height && !visible; ++i) visible = (image->pixels[i] >> 24 & 0xff) != 0;
  if (visible) {
    std::printf("shown %dx%d\n", image->width, image->height);
  } else {
    std::puts("hidden");
  }
  XFree(image);
  XCloseDisplay(display);
  return 0;
}
