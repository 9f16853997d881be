// The headless display services, for tests: a scripted display list, and a
// record of every fade and cursor call.
//
// Supports: any list of displays (the default is one 1920 x 1080 display at
// 60 Hz, id 1); reconfiguration callbacks when the list changes; fades,
// which complete at once (a synchronous fade returns with the displays at
// its end blend) and can be switched off to test refusals; the cursor flag;
// a configurable system colour profile ("sRGB IEC61966-2.1" by default).
// Cannot: show anything; fades take no time.
//
// Each function here works on the installed headless backend (installing
// it first) and asserts when another backend is installed. Main thread
// unless said otherwise.
#pragma once

#include "platform/graphics/display_services.h"

#include <optional>
#include <string>
#include <vector>

namespace lp::headless {

struct RecordedFade {
  double seconds = 0;
  double startBlend = 0;
  double endBlend = 0;
  double red = 0, green = 0, blue = 0;
  bool synchronous = false;
};

struct RecordedCursorCall {
  CGDirectDisplayID display = kCGNullDirectDisplay;
  bool visible = true;
};

// One 1920 x 1080 display at the origin, 60 Hz, id 1.
std::vector<DisplayInfo> defaultDisplays();

// Replaces the display list (main display first). Then calls the
// reconfiguration callbacks, once per display that was added
// (kCGDisplayAddFlag), removed (kCGDisplayRemoveFlag), moved
// (kCGDisplayMovedFlag), resized or changed its rate (kCGDisplaySetModeFlag),
// or became the main display (kCGDisplaySetMainFlag), flags combined. No
// change, no callback.
void setDisplays(std::vector<DisplayInfo> displays);

// Whether fades can be had; true by default. Any thread.
void setFadeSupported(bool supported);

// The fades done so far, oldest first, and the blend they left the
// displays at (0 normal .. 1 solid colour).
std::vector<RecordedFade> recordedFades();
double displayBlend();

// The cursor calls so far, oldest first, and whether the pointer is shown.
std::vector<RecordedCursorCall> recordedCursorCalls();
bool pointerShown();

// The profile CMGetSystemProfile gives, by name and with its ICC bytes
// (none: a profile known by name only, taken as sRGB); std::nullopt: none
// to give.
void setSystemColorProfile(std::optional<std::string> name, std::vector<std::uint8_t> icc = {});

// Whether the screensaver is held off (setIdleInhibited).
bool idleInhibited();

// Back to the defaults above: the default displays (without callbacks),
// fades supported, no records, pointer shown, the default profile.
void resetDisplayServices();

}  // namespace lp::headless
