#include "platform/appkit/windows/ns_window_animator.h"

#include "platform/appkit/windows/ns_window.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSWindowAnimator, NSObject)

void NSWindowAnimator::setAlphaValue(CGFloat alpha) {
  if (window_) window_->animateAlpha(alpha);
}

void NSWindowAnimator::setFrame(NSRect frame, BOOL display) {
  if (window_) window_->setFrame(frame, display, YES);
}

CGFloat NSWindowAnimator::alphaValue() const { return window_ ? window_->alphaValue() : 0; }
NSRect NSWindowAnimator::frame() const { return window_ ? window_->frame() : NSRect{}; }
