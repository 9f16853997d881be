// The display services a backend provides: what displays there are, the
// cursor, gamma fades and the system colour profile.
//
// This is the backend boundary only. Callers above the platform use the
// platform's names (CGMainDisplayID, CGDisplayFade, CGDisplayHideCursor...,
// see cg_display.h, cg_display_fade.h, cg_cursor.h, cg_color_space.h), which
// keep the logic that holds for every backend: fade reservations and their
// expiry, the cursor flag, the reconfiguration callback list and the window
// level numbers. A backend implements exactly what differs between window
// systems.
#pragma once

#include "platform/foundation/ns_geometry.h"
#include "platform/graphics/cg_display_types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lp {

// A display's colour profile as the window system gives it.
struct ColorProfileData {
  std::string name;
  std::vector<std::uint8_t> icc;
};

// One display as the backend sees it.
struct DisplayInfo {
  CGDirectDisplayID id = kCGNullDirectDisplay;  // never kCGNullDirectDisplay; stable while the display exists
  CGRect frame;                                 // global coordinates, origin at the lower-left corner of the
                                                // main display, y up, in points
  double refreshRate = 0;                       // refreshes per second; 0 when the display does not say
  std::uint32_t colorProfileGeneration = 0;     // changes whenever the display's colour profile does
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

class DisplayServices {
 public:
  virtual ~DisplayServices();

  // Any thread. The displays in the window system's order, the main display
  // (the one whose lower-left corner is the origin) first. The caller owns
  // the copy. Empty only when the backend sees no display at all.
  virtual std::vector<DisplayInfo> displays() = 0;

  // Main thread. Shows or hides the pointer over `display` (backends that
  // cannot tell displays apart do it for all). Called on every
  // CGDisplayHideCursor / CGDisplayShowCursor, also when the state does not
  // change; the graphics layer keeps the visibility flag.
  virtual void setCursorVisible(CGDirectDisplayID display, bool visible) = 0;

  // Any thread. Whether this backend can blend the displays toward a colour
  // (gamma fades). When false, fade reservations are refused and
  // fade() is never called.
  virtual bool canFade() = 0;

  // Main thread, only while the graphics layer holds a valid reservation
  // (and once more as a reservation ends, to put displays that were left
  // blended back to normal in no time). Blends every display from `startBlend` to `endBlend` over `seconds`
  // (0 = normal picture, 1 = solid colour (red, green, blue), each 0..1;
  // the graphics layer clamps all five). Synchronous: returns when the
  // displays show the end blend. Otherwise: returns at once and the fade
  // runs on; a later fade() replaces it. A fade the window system refuses
  // midway is abandoned quietly, leaving the displays as normal as it can.
  virtual void fade(double seconds, double startBlend, double endBlend, double red, double green, double blue,
                    bool synchronous) = 0;

  // Main thread. The colour profile of the main display: its name, e.g.
  // "sRGB IEC61966-2.1", and its ICC bytes (empty when the window system
  // names a profile without giving its contents, which counts as sRGB);
  // nullopt when the window system has none to give.
  virtual std::optional<ColorProfileData> systemColorProfile() = 0;

  // Main thread. Holds the screensaver and display power saving off
  // (true) or lets them come as the desktop's idle time says (false, the
  // state a program starts in). Called only when the state changes.
  virtual void setIdleInhibited(bool inhibited) = 0;
};

// The installed display services. Any thread (the object is made once and
// lives until the process ends). Asserts that a backend is installed
// (lp::installBackend, platform/backends/backend.h).
DisplayServices& displayServices();

// For lp::installBackend, and for a test that puts one service of its own
// in place, on the main thread. The graphics layer owns the service from now on and never destroys it
// while the process runs. A second call replaces the first service, which
// is destroyed: nothing the old one handed out may still be in use.
void setDisplayServices(std::unique_ptr<DisplayServices> services);

// Upward call from a backend: the display configuration changed. Runs every
// callback registered with CGDisplayRegisterReconfigurationCallback once
// for each entry of `changes`, on the calling thread, which must be the main
// thread, in registration order.
struct DisplayChange {
  CGDirectDisplayID display = kCGNullDirectDisplay;
  CGDisplayChangeSummaryFlags flags = 0;
};
void notifyDisplaysReconfigured(const std::vector<DisplayChange>& changes);

}  // namespace lp
