// The X11 calls the SDL backend makes for what SDL2 does not do: window
// decorations and allowed actions, stacking states, window types and
// transients, opacity, input shapes, aspect hints, window classes, frame
// extents, the compositor and colour-profile queries.
//
// Every member is a no-op (or answers "not known") when the backend runs on
// a display server that is not X11: callers need not check first. The
// connection is SDL's own (from its window-manager info), so requests made
// here are ordered with SDL's. Main thread, except where a member says
// otherwise.
#pragma once

#include <X11/Xlib.h>

#include "platform/appkit/media/image_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lp::sdl {

// What the window manager draws around a window's content, in pixels.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// A rectangle in X11 root coordinates (y down from the top-left corner).
struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const XRect&, const XRect&) = default;
};

class X11Extras final {
 public:
  // `display` may be null (not X11): every member then does nothing.
  explicit X11Extras(Display* display);

  Display* display() const { return display_; }
  bool available() const { return display_ != nullptr; }

  // Whether a window manager runs (_NET_SUPPORTING_WM_CHECK names a live
  // window) and whether a compositor owns _NET_WM_CM_S<screen>.
  bool windowManagerRuns() const;
  bool compositorRuns() const;

  // The decorations and the actions the window manager offers for a
  // style mask (the platform's NSWindowStyleMask bits), as _MOTIF_WM_HINTS.
  void setStyle(Window window, unsigned long styleMask);
  // _NET_WM_WINDOW_TYPE_UTILITY (true) or _NORMAL, and WM_TRANSIENT_FOR
  // (None clears it).
  void setUtilityType(Window window, bool utility);
  void setTransientFor(Window window, Window owner);
  // WM_CLASS: the instance (res_name) and class (res_class) names; an
  // empty one takes the other.
  void setWindowClass(Window window, const std::string& instance, const std::string& name);
  // _NET_WM_PID and WM_CLIENT_MACHINE, so that the desktop can tell whose
  // window it is (and end the process of one that stops answering).
  void setClientIdentity(Window window);
  // _NET_WM_ICON from images (skipping malformed ones), and setting it on
  // a window (an empty icon removes the property).
  static std::vector<unsigned long> iconProperty(const std::vector<RasterImage>& sizes);
  void setIcon(Window window, const std::vector<unsigned long>& icon);
  // _NET_WM_USER_TIME 0: asks the window manager not to focus the window
  // when it is mapped.
  void setNoFocusOnMap(Window window);
  // Suspends the screensaver and display power saving (XScreenSaverSuspend)
  // or ends the suspension, restarting the idle time. Calls are paired:
  // the server counts suspensions per connection.
  void setScreenSaverSuspended(bool suspended);
  // An invisible cursor for the window, until SDL next sets its own.
  void setBlankCursor(Window window);

  // Adds or removes one _NET_WM_STATE_<name> ("ABOVE", "BELOW",
  // "FULLSCREEN"): a request to the window manager for a mapped window,
  // the property itself for an unmapped one.
  void setState(Window window, const char* name, bool on, bool mapped);
  // Whether the window's _NET_WM_STATE holds _NET_WM_STATE_<name>.
  bool hasState(Window window, const char* name) const;

  // _NET_WM_WINDOW_OPACITY for 0..1 (1 removes the property).
  void setOpacity(Window window, double alpha);
  // The shadow hint compositors read (_COMPTON_SHADOW); recorded by the
  // caller where nobody reads it.
  void setShadow(Window window, bool shadow);
  // An empty input shape (pointer events fall through to what is below),
  // or the default one back.
  void setPassThrough(Window window, bool passThrough);
  bool shapeAvailable() const { return shapeEventBase_ >= 0; }
  // Keeps width:height while the user resizes (0 or less: no aspect).
  void setAspectRatio(Window window, double width, double height);

  // The window's content rectangle in root coordinates, or nothing when
  // the window is gone.
  std::optional<XRect> contentRect(Window window) const;
  // The window manager's _NET_FRAME_EXTENTS of a window, if set.
  std::optional<FrameExtents> frameExtents(Window window) const;
  // Asks the window manager to set _NET_FRAME_EXTENTS on a window that is
  // not mapped yet (_NET_REQUEST_FRAME_EXTENTS).
  void requestFrameExtents(Window window);
  bool isMapped(Window window) const;
  // Moves a managed window so that its content's top-left corner lands
  // at (x, y): the manager places the frame where the client asks.
  void moveContent(Window window, int x, int y, const FrameExtents& extents);
  void raise(Window window);
  void lower(Window window);
  // Asks the window manager to activate (focus and raise) a window.
  void activate(Window window);

  // The _ICC_PROFILE bytes of the root window of the default screen.
  std::vector<std::uint8_t> iccProfile() const;

  void flush();
  void sync();

 private:
  Atom atom(const char* name) const;

  Display* display_ = nullptr;
  Window root_ = 0;
  int screen_ = 0;
  int shapeEventBase_ = -1;
  bool screenSaverSuspended_ = false;
  Cursor blankCursor_ = None;
};

// The name in an ICC profile's description tag ('desc', textDescription
// or multiLocalizedUnicode), or "" when it has none that can be read.
// Bounds-checked: any bytes are safe. Any thread.
std::string iccProfileDescription(const std::vector<std::uint8_t>& profile);

}  // namespace lp::sdl
