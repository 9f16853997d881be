// Sets or removes a byte property of the X root window, as a colour
// calibration tool sets _ICC_PROFILE (xprop cannot set a property of many
// bytes):
//   x-root-property set NAME FILE     the file's bytes, format 8, type CARDINAL
//   x-root-property remove NAME
// Uses $DISPLAY; exits 0 once the server has the change.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  const bool set = argc == 4 && std::strcmp(argv[1], "set") == 0;
  const bool remove = argc == 3 && std::strcmp(argv[1], "remove") == 0;
  if (!set && !remove) {
    std::fprintf(stderr, "usage: x-root-property set NAME FILE | remove NAME\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x-root-property: cannot open the display\n");
    return 1;
  }
  const Atom name = XInternAtom(display, argv[2], False);
  if (set) {
    std::ifstream in(argv[3], std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "x-root-property: cannot read %s\n", argv[3]);
      return 1;
    }
    XChangeProperty(display, DefaultRootWindow(display), name, XA_CARDINAL, 8, PropModeReplace, bytes.data(),
                    static_cast<int>(bytes.size()));
  } else {
    XDeleteProperty(display, DefaultRootWindow(display), name);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
