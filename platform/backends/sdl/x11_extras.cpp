#include "platform/backends/sdl/x11_extras.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>

#include <unistd.h>

#include <cmath>
#include <cstring>

namespace lp::sdl {
namespace {

// The platform's style bits (ns_window.h), repeated here so that the
// backend needs nothing above graphics for them.
constexpr unsigned long kTitled = 1, kClosable = 2, kMiniaturizable = 4, kResizable = 8;

// _MOTIF_WM_HINTS, as every window manager reads it.
constexpr unsigned long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr unsigned long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16,
                        kMwmFuncClose = 32;
constexpr unsigned long kMwmDecorBorder = 2, kMwmDecorResizeh = 4, kMwmDecorTitle = 8, kMwmDecorMenu = 16,
                        kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

constexpr long kNetWmStateRemove = 0, kNetWmStateAdd = 1;

// Reads a property of 32-bit items; empty when absent or of another type.
std::vector<unsigned long> readLongs(Display* display, Window window, Atom property, Atom type) {
  std::vector<unsigned long> values;
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &actualFormat, &count,
                         &remaining, &data) == Success &&
      data != nullptr) {
    if (actualType == type && actualFormat == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

std::uint32_t readBig32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) | (std::uint32_t(bytes[at + 2]) << 8) |
         std::uint32_t(bytes[at + 3]);
}

// Xlib reports errors through a process-wide handler; the requests here
// may name a window that a window manager has just destroyed, which is
// not worth dying for. The handler is installed once, and passes every
// error to nobody: results are checked by what the requests answer.
int quietErrorHandler(Display*, XErrorEvent*) { return 0; }

}  // namespace

X11Extras::X11Extras(Display* display) : display_(display) {
  if (display_ == nullptr) {
    return;
  }
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  int errorBase = 0;
  int eventBase = 0;
  if (XShapeQueryExtension(display_, &eventBase, &errorBase)) {
    shapeEventBase_ = eventBase;
  }
  XSetErrorHandler(quietErrorHandler);
}

Atom X11Extras::atom(const char* name) const { return XInternAtom(display_, name, False); }

bool X11Extras::windowManagerRuns() const {
  if (!available()) {
    return false;
  }
  const Atom check = atom("_NET_SUPPORTING_WM_CHECK");
  auto owner = readLongs(display_, root_, check, XA_WINDOW);
  if (owner.empty()) {
    return false;
  }
  // The window names itself when the manager that made it still runs.
  auto self = readLongs(display_, static_cast<Window>(owner[0]), check, XA_WINDOW);
  return !self.empty() && self[0] == owner[0];
}

bool X11Extras::compositorRuns() const {
  if (!available()) {
    return false;
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen_);
  return XGetSelectionOwner(display_, atom(name.c_str())) != None;
}

void X11Extras::setStyle(Window window, unsigned long styleMask) {
  if (!available()) {
    return;
  }
  unsigned long functions = 0;
  unsigned long decorations = 0;
  if (styleMask & kTitled) {
    functions |= kMwmFuncMove;
    decorations |= kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu;
    if (styleMask & kClosable) {
      functions |= kMwmFuncClose;
    }
    if (styleMask & kMiniaturizable) {
      functions |= kMwmFuncMinimize;
      decorations |= kMwmDecorMinimize;
    }
    if (styleMask & kResizable) {
      functions |= kMwmFuncResize | kMwmFuncMaximize;
      decorations |= kMwmDecorResizeh | kMwmDecorMaximize;
    }
  } else if (styleMask & kResizable) {
    // A borderless window has no handles, but the program may still
    // size it; the user has nothing to grab.
    functions |= kMwmFuncResize;
  }
  const unsigned long hints[5] = {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations, 0, 0};
  const Atom motif = atom("_MOTIF_WM_HINTS");
  XChangeProperty(display_, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints),
                  5);
}

void X11Extras::setUtilityType(Window window, bool utility) {
  if (!available()) {
    return;
  }
  const Atom type = atom(utility ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL");
  XChangeProperty(display_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
}

void X11Extras::setTransientFor(Window window, Window owner) {
  if (!available()) {
    return;
  }
  if (owner == None) {
    XDeleteProperty(display_, window, XA_WM_TRANSIENT_FOR);
  } else {
    XSetTransientForHint(display_, window, owner);
  }
}

void X11Extras::setWindowClass(Window window, const std::string& instance, const std::string& name) {
  if (!available() || (instance.empty() && name.empty())) {
    return;
  }
  XClassHint hint;
  std::string res = instance.empty() ? name : instance;
  std::string cls = name.empty() ? instance : name;
  hint.res_name = res.data();
  hint.res_class = cls.data();
  XSetClassHint(display_, window, &hint);
}

void X11Extras::setClientIdentity(Window window) {
  if (!available()) {
    return;
  }
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    XTextProperty text{};
    char* list[] = {host};
    if (XStringListToTextProperty(list, 1, &text)) {
      XSetWMClientMachine(display_, window, &text);
      XFree(text.value);
    }
  }
}

std::vector<unsigned long> X11Extras::iconProperty(const std::vector<RasterImage>& sizes) {
  // Each image: width, height, then its pixels as ARGB in a long each,
  // as _NET_WM_ICON takes them (format 32 means longs to Xlib).
  std::vector<unsigned long> data;
  for (const RasterImage& image : sizes) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
      continue;
    }
    data.push_back(static_cast<unsigned long>(image.width));
    data.push_back(static_cast<unsigned long>(image.height));
    for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
      data.push_back(static_cast<unsigned long>(image.rgba[p + 3]) << 24 |
                     static_cast<unsigned long>(image.rgba[p]) << 16 |
                     static_cast<unsigned long>(image.rgba[p + 1]) << 8 | image.rgba[p + 2]);
    }
  }
  return data;
}

void X11Extras::setIcon(Window window, const std::vector<unsigned long>& icon) {
  if (!available()) {
    return;
  }
  if (icon.empty()) {
    XDeleteProperty(display_, window, atom("_NET_WM_ICON"));
    return;
  }
  XChangeProperty(display_, window, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

void X11Extras::setScreenSaverSuspended(bool suspended) {
  if (!available() || suspended == screenSaverSuspended_) {
    return;
  }
  int events = 0, errors = 0, major = 0, minor = 0;
  // XScreenSaverSuspend came with version 1.1 of the extension.
  if (!XScreenSaverQueryExtension(display_, &events, &errors) || !XScreenSaverQueryVersion(display_, &major, &minor) ||
      major < 1 || (major == 1 && minor < 1)) {
    return;
  }
  XScreenSaverSuspend(display_, suspended ? True : False);
  if (!suspended) {
    XResetScreenSaver(display_);
  }
  XFlush(display_);
  screenSaverSuspended_ = suspended;
}

void X11Extras::setBlankCursor(Window window) {
  if (!available()) {
    return;
  }
  if (blankCursor_ == None) {
    const char bits[1] = {0};
    Pixmap empty = XCreateBitmapFromData(display_, root_, bits, 1, 1);
    XColor black{};
    blankCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);
  }
  XDefineCursor(display_, window, blankCursor_);
  XFlush(display_);
}

void X11Extras::setNoFocusOnMap(Window window) {
  if (!available()) {
    return;
  }
  const long zero = 0;
  XChangeProperty(display_, window, atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&zero), 1);
}

void X11Extras::setState(Window window, const char* name, bool on, bool mapped) {
  if (!available()) {
    return;
  }
  const std::string full = std::string("_NET_WM_STATE_") + name;
  const Atom state = atom("_NET_WM_STATE");
  const Atom value = atom(full.c_str());
  if (mapped) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? kNetWmStateAdd : kNetWmStateRemove;
    event.xclient.data.l[1] = static_cast<long>(value);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return;
  }
  // Before mapping the window manager reads the property itself.
  auto atoms = readLongs(display_, window, state, XA_ATOM);
  std::vector<unsigned long> kept;
  for (unsigned long a : atoms) {
    if (a != value) {
      kept.push_back(a);
    }
  }
  if (on) {
    kept.push_back(value);
  }
  XChangeProperty(display_, window, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kept.data()), static_cast<int>(kept.size()));
}

bool X11Extras::hasState(Window window, const char* name) const {
  if (!available()) {
    return false;
  }
  const std::string full = std::string("_NET_WM_STATE_") + name;
  const Atom value = atom(full.c_str());
  for (unsigned long a : readLongs(display_, window, atom("_NET_WM_STATE"), XA_ATOM)) {
    if (a == value) {
      return true;
    }
  }
  return false;
}

void X11Extras::setOpacity(Window window, double alpha) {
  if (!available()) {
    return;
  }
  const Atom opacity = atom("_NET_WM_WINDOW_OPACITY");
  if (alpha >= 1.0) {
    XDeleteProperty(display_, window, opacity);
    return;
  }
  const double clamped = alpha <= 0.0 ? 0.0 : alpha;
  const unsigned long value = static_cast<unsigned long>(std::llround(clamped * 4294967295.0));
  XChangeProperty(display_, window, opacity, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

void X11Extras::setShadow(Window window, bool shadow) {
  if (!available()) {
    return;
  }
  const unsigned long value = shadow ? 1 : 0;
  XChangeProperty(display_, window, atom("_COMPTON_SHADOW"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

void X11Extras::setPassThrough(Window window, bool passThrough) {
  if (!available() || !shapeAvailable()) {
    return;
  }
  if (passThrough) {
    XShapeCombineRectangles(display_, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  } else {
    // Back to the whole window. Not "no shape" (a None mask): managers
    // that copied the empty region to their frame keep it until they
    // are shown another region.
    XRectangle all{0, 0, 32767, 32767};
    XShapeCombineRectangles(display_, window, ShapeInput, 0, 0, &all, 1, ShapeSet, Unsorted);
  }
}

void X11Extras::setAspectRatio(Window window, double width, double height) {
  if (!available()) {
    return;
  }
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(display_, window, hints, &supplied);
  if (width > 0 && height > 0) {
    // The hint is a fraction of integers; keep four decimals of it.
    constexpr double kScale = 10000.0;
    double numerator = width * kScale;
    double denominator = height * kScale;
    const double largest = std::fmax(numerator, denominator);
    if (largest > 2.0e9) {
      numerator *= 2.0e9 / largest;
      denominator *= 2.0e9 / largest;
    }
    hints->flags |= PAspect;
    hints->min_aspect.x = hints->max_aspect.x = static_cast<int>(std::lround(std::fmax(numerator, 1.0)));
    hints->min_aspect.y = hints->max_aspect.y = static_cast<int>(std::lround(std::fmax(denominator, 1.0)));
  } else {
    hints->flags &= ~PAspect;
  }
  XSetWMNormalHints(display_, window, hints);
  XFree(hints);
}

std::optional<XRect> X11Extras::contentRect(Window window) const {
  if (!available()) {
    return std::nullopt;
  }
  Window rootReturn = None;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display_, window, &rootReturn, &x, &y, &width, &height, &border, &depth)) {
    return std::nullopt;
  }
  Window child = None;
  int rootX = 0, rootY = 0;
  if (!XTranslateCoordinates(display_, window, root_, 0, 0, &rootX, &rootY, &child)) {
    return std::nullopt;
  }
  return XRect{rootX, rootY, static_cast<int>(width), static_cast<int>(height)};
}

std::optional<FrameExtents> X11Extras::frameExtents(Window window) const {
  if (!available()) {
    return std::nullopt;
  }
  auto values = readLongs(display_, window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  if (values.size() < 4) {
    return std::nullopt;
  }
  return FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                      static_cast<int>(values[3])};
}

void X11Extras::requestFrameExtents(Window window) {
  if (!available()) {
    return;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("_NET_REQUEST_FRAME_EXTENTS");
  event.xclient.format = 32;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
}

bool X11Extras::isMapped(Window window) const {
  if (!available()) {
    return false;
  }
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) {
    return false;
  }
  return attributes.map_state == IsViewable;
}

void X11Extras::moveContent(Window window, int x, int y, const FrameExtents& extents) {
  if (available()) {
    XMoveWindow(display_, window, x - extents.left, y - extents.top);
    XFlush(display_);
  }
}

void X11Extras::raise(Window window) {
  if (available()) {
    XRaiseWindow(display_, window);
  }
}

void X11Extras::lower(Window window) {
  if (available()) {
    XLowerWindow(display_, window);
  }
}

void X11Extras::activate(Window window) {
  if (!available()) {
    return;
  }
  if (!windowManagerRuns()) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    return;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  // Source 2 ("a pager"): the program asks on the user's behalf, as the
  // platform's makeKeyAndOrderFront does; managers otherwise hold back
  // focus requests that carry no recent user time.
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

std::vector<std::uint8_t> X11Extras::iccProfile() const {
  std::vector<std::uint8_t> bytes;
  if (!available()) {
    return bytes;
  }
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // Profiles are a few kilobytes; 4 MB of longs is a generous ceiling.
  if (XGetWindowProperty(display_, root_, atom("_ICC_PROFILE"), 0, 1L << 20, False, AnyPropertyType, &actualType,
                         &actualFormat, &count, &remaining, &data) == Success &&
      data != nullptr) {
    if (actualFormat == 8) {
      bytes.assign(data, data + count);
    }
    XFree(data);
  }
  return bytes;
}

void X11Extras::flush() {
  if (available()) {
    XFlush(display_);
  }
}

void X11Extras::sync() {
  if (available()) {
    XSync(display_, False);
  }
}

std::string iccProfileDescription(const std::vector<std::uint8_t>& profile) {
  // Header (128 bytes), tag count, then 12-byte entries: signature,
  // offset, size.
  if (profile.size() < 132) {
    return "";
  }
  const std::uint32_t tagCount = readBig32(profile, 128);
  for (std::uint32_t i = 0; i < tagCount; ++i) {
    const std::size_t entry = 132 + std::size_t(i) * 12;
    if (entry + 12 > profile.size()) {
      return "";
    }
    if (std::memcmp(&profile[entry], "desc", 4) != 0) {
      continue;
    }
    const std::size_t offset = readBig32(profile, entry + 4);
    const std::size_t size = readBig32(profile, entry + 8);
    if (offset > profile.size() || size > profile.size() - offset || size < 12) {
      return "";
    }
    const std::uint8_t* tag = &profile[offset];
    if (std::memcmp(tag, "desc", 4) == 0) {
      // textDescriptionType: type, reserved, ASCII length with its NUL.
      const std::uint32_t length = readBig32(profile, offset + 8);
      if (length == 0 || length > size - 12) {
        return "";
      }
      std::string text(reinterpret_cast<const char*>(tag + 12), length);
      text.resize(std::strlen(text.c_str()));
      return text;
    }
    if (std::memcmp(tag, "mluc", 4) == 0 && size >= 28) {
      // multiLocalizedUnicodeType: the first record's UTF-16BE text.
      const std::uint32_t records = readBig32(profile, offset + 8);
      if (records == 0) {
        return "";
      }
      const std::size_t length = readBig32(profile, offset + 20);
      const std::size_t at = readBig32(profile, offset + 24);
      if (at > size || length > size - at) {
        return "";
      }
      std::string text;
      for (std::size_t k = 0; k + 1 < length; k += 2) {
        const unsigned unit = (unsigned(tag[at + k]) << 8) | tag[at + k + 1];
        // The names are ASCII in practice; anything else becomes '?'
        // rather than a half-decoded surrogate.
        text.push_back(unit > 0 && unit < 0x80 ? static_cast<char>(unit) : '?');
      }
      return text;
    }
    return "";
  }
  return "";
}

}  // namespace lp::sdl
