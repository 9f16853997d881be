// NSPanel: a utility window (the parameter panel). It becomes key but never
// main, and hides while the application is inactive unless told otherwise
// (setHidesOnDeactivate). Main thread only.
#pragma once

#include "platform/appkit/ns_window.h"

class NSPanel : public NSWindow {
  LP_OBJC_CLASS(NSPanel)
 public:
  static Ref<NSPanel> create(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  NSPanel(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  // A panel that initWithContentRect has yet to set up.
  NSPanel();

  // A floating panel stays above normal windows (NSFloatingWindowLevel).
  BOOL isFloatingPanel() const { return level() == NSFloatingWindowLevel; }
  void setFloatingPanel(BOOL flag) { setLevel(flag ? NSFloatingWindowLevel : NSNormalWindowLevel); }
};
