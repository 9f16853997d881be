#include "platform/graphics/cg_cursor.h"

#include "platform/graphics/display_services.h"

#include <atomic>

namespace {
std::atomic<bool> cursorVisible{true};
}

bool CGCursorIsVisible() { return cursorVisible.load(); }

CGError CGDisplayHideCursor(CGDirectDisplayID display) {
  cursorVisible.store(false);
  lp::displayServices().setCursorVisible(display, false);
  return kCGErrorSuccess;
}

CGError CGDisplayShowCursor(CGDirectDisplayID display) {
  cursorVisible.store(true);
  lp::displayServices().setCursorVisible(display, true);
  return kCGErrorSuccess;
}
