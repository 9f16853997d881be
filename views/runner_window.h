// RunnerWindow: the class of the main window. It can always become the key
// and the main window, whatever its style, so that a borderless main window
// still receives keyboard events.
#pragma once

#include "platform/appkit/windows/ns_window.h"

class RunnerWindow : public NSWindow {
  LP_OBJC_CLASS(RunnerWindow)
 public:
  static Ref<RunnerWindow> create(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  RunnerWindow(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  RunnerWindow() = default;
};
