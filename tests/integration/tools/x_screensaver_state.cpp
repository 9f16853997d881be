// Prints the X screensaver's state, "on", "off" or "disabled", as the
// MIT-SCREEN-SAVER extension reports it for the default screen. Uses
// $DISPLAY; exits 1 without a display or the extension.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  int events = 0, errors = 0;
  if (!display || !XScreenSaverQueryExtension(display, &events, &errors)) {
    std::fprintf(stderr, "x-screensaver-state: no display with the screensaver extension\n");
    return 1;
  }
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
  std::puts(info->state == ScreenSaverOn ? "on" : info->state == ScreenSaverOff ? "off" : "disabled");
  XFree(info);
  XCloseDisplay(display);
  return 0;
}
