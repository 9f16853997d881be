// NSEvent: one input event as appkit hands it to responders. Events are
// immutable and safe to read on any thread once made (the render view
// queues them for the frame loop's thread).
//
// What the caller may rely on:
//  - type() uses the platform's numbering (ns_event_types.h).
//  - locationInWindow() is in the window's base coordinates: y up from the
//    bottom-left corner of its content; for an event without a window it
//    is the global location.
//  - characters() and charactersIgnoringModifiers() are empty strings (not
//    nil) for events that are not keys.
//  - mouseLocation() is a class method registered in the runtime, so the
//    frame loop can resolve it once; it answers the pointer's global
//    location and may be called on any thread.
#pragma once

#include "platform/appkit/views/ns_event_types.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/foundation/ns_geometry.h"
#include "platform/foundation/ns_string.h"

class NSWindow;

class NSEvent : public NSObject {
  LP_OBJC_CLASS(NSEvent)
 public:
  // An event for `window` (may be nil) from what the window system
  // reported; the location is converted into the window's coordinates.
  static Ref<NSEvent> create(const lp::InputEvent& input, NSWindow* window);

  NSEventType type() const { return input_.type; }
  NSString* characters() const { return characters_.get(); }
  NSString* charactersIgnoringModifiers() const { return charactersIgnoringModifiers_.get(); }
  std::uint16_t keyCode() const { return input_.keyCode; }
  BOOL isARepeat() const { return input_.isARepeat; }
  NSUInteger modifierFlags() const { return input_.modifierFlags; }
  NSPoint locationInWindow() const { return locationInWindow_; }
  NSWindow* window() const { return window_.get(); }
  NSInteger windowNumber() const { return windowNumber_; }
  double timestamp() const { return input_.timestamp; }
  NSInteger clickCount() const { return input_.clickCount; }
  NSInteger buttonNumber() const { return input_.buttonNumber; }
  CGFloat deltaX() const { return input_.deltaX; }
  CGFloat deltaY() const { return input_.deltaY; }
  CGFloat deltaZ() const { return input_.deltaZ; }
  CGFloat magnification() const { return input_.magnification; }
  float rotation() const { return static_cast<float>(input_.rotation); }
  float pressure() const { return static_cast<float>(input_.pressure); }
  // What the window system reported, for appkit's own routing.
  const lp::InputEvent& input() const { return input_; }

  // The pointer's global location. Through the runtime; any thread.
  static NSPoint mouseLocation();

  std::string descriptionString() const override;

  NSEvent();
  ~NSEvent() override;

 private:
  lp::InputEvent input_;
  Ref<NSString> characters_;
  Ref<NSString> charactersIgnoringModifiers_;
  Ref<NSWindow> window_;
  NSInteger windowNumber_ = 0;
  NSPoint locationInWindow_;
};
