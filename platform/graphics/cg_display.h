// Displays: the main display, the active display list, display bounds and
// the callbacks that hear of configuration changes. Backed by the installed
// backend's DisplayServices.
#pragma once

#include "platform/foundation/ns_geometry.h"
#include "platform/graphics/cg_display_types.h"

// Any thread. The main display, or kCGNullDirectDisplay when there is none.
CGDirectDisplayID CGMainDisplayID();

// Any thread. Copies up to `maxDisplays` display ids (main display first)
// into `displays` (which may be null to only count) and the number of active
// displays, or of those copied when `displays` is given, into
// `*displayCount`. kCGErrorIllegalArgument when `displayCount` is null.
CGError CGGetActiveDisplayList(CGDisplayCount maxDisplays, CGDirectDisplayID* displays, CGDisplayCount* displayCount);

// Any thread. The display's frame in global y-up coordinates (see
// DisplayInfo); an empty rectangle for an unknown display.
CGRect CGDisplayBounds(CGDirectDisplayID display);

// Main thread. Registers `callback` with `userInfo`; the pair is called on
// the main thread after each change of the display configuration, once for
// every changed display. Registering a pair twice keeps one.
CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo);

// Main thread. Removes the pair; kCGErrorIllegalArgument when it was not
// registered. Safe from inside a callback.
CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo);
