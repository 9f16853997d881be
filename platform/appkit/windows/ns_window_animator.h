// The animator proxy of a window (NSWindow::animator()): setting a value
// through it animates the window there instead of jumping, over
// kDuration seconds on the main run loop's timers (see window_animation.h).
// A new animation of a value replaces the running one from where it is; a
// direct setAlphaValue on the window ends a running alpha animation.
// Main thread only.
#pragma once

#include "platform/foundation/ns_geometry.h"
#include "platform/runtime/ns_object.h"

class NSWindow;

class NSWindowAnimator : public NSObject {
  LP_OBJC_CLASS(NSWindowAnimator)
 public:
  static constexpr double kDuration = 0.25;

  explicit NSWindowAnimator(NSWindow* window) : window_(window) {}
  NSWindowAnimator() = default;

  void setAlphaValue(CGFloat alpha);
  void setFrame(NSRect frame, BOOL display);
  // The window's values as they are now, mid-animation.
  CGFloat alphaValue() const;
  NSRect frame() const;

 private:
  friend class NSWindow;
  NSWindow* window_ = nullptr;  // not retained: the window owns its proxy
};
