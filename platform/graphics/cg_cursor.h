// Cursor visibility. The graphics layer keeps one flag for the process: a
// hide makes it hidden, a show makes it visible (the calls are not counted,
// so one show undoes any number of hides). Each call is passed on to the
// backend, which shows or hides the pointer.
#pragma once

#include "platform/graphics/cg_display_types.h"

// Any thread. Whether the cursor is visible; true until the first hide.
bool CGCursorIsVisible();

// Main thread. Hides the cursor (on every display where the backend cannot
// tell them apart). kCGErrorSuccess.
CGError CGDisplayHideCursor(CGDirectDisplayID display);

// Main thread. Shows the cursor again. kCGErrorSuccess.
CGError CGDisplayShowCursor(CGDirectDisplayID display);
