// The numbers of the platform's event model: event types, modifier flags
// and the private-use characters that stand for function keys. Backends
// fill lp::InputEvent with these; NSEvent answers them.
#pragma once

#include "platform/runtime/objc_types.h"

enum NSEventType : NSUInteger {
  NSEventTypeLeftMouseDown = 1,
  NSEventTypeLeftMouseUp = 2,
  NSEventTypeRightMouseDown = 3,
  NSEventTypeRightMouseUp = 4,
  NSEventTypeMouseMoved = 5,
  NSEventTypeLeftMouseDragged = 6,
  NSEventTypeRightMouseDragged = 7,
  NSEventTypeMouseEntered = 8,
  NSEventTypeMouseExited = 9,
  NSEventTypeKeyDown = 10,
  NSEventTypeKeyUp = 11,
  NSEventTypeFlagsChanged = 12,
  NSEventTypeAppKitDefined = 13,
  NSEventTypeSystemDefined = 14,
  NSEventTypeApplicationDefined = 15,
  NSEventTypePeriodic = 16,
  NSEventTypeCursorUpdate = 17,
  NSEventTypeRotate = 18,
  NSEventTypeBeginGesture = 19,
  NSEventTypeEndGesture = 20,
  NSEventTypeScrollWheel = 22,
  NSEventTypeTabletPoint = 23,
  NSEventTypeTabletProximity = 24,
  NSEventTypeOtherMouseDown = 25,
  NSEventTypeOtherMouseUp = 26,
  NSEventTypeOtherMouseDragged = 27,
  NSEventTypeGesture = 29,
  NSEventTypeMagnify = 30,
  NSEventTypeSwipe = 31,
};

// The older spellings, which the player's code uses.
inline constexpr NSEventType NSLeftMouseDown = NSEventTypeLeftMouseDown;
inline constexpr NSEventType NSLeftMouseUp = NSEventTypeLeftMouseUp;
inline constexpr NSEventType NSRightMouseDown = NSEventTypeRightMouseDown;
inline constexpr NSEventType NSRightMouseUp = NSEventTypeRightMouseUp;
inline constexpr NSEventType NSMouseMoved = NSEventTypeMouseMoved;
inline constexpr NSEventType NSLeftMouseDragged = NSEventTypeLeftMouseDragged;
inline constexpr NSEventType NSRightMouseDragged = NSEventTypeRightMouseDragged;
inline constexpr NSEventType NSMouseEntered = NSEventTypeMouseEntered;
inline constexpr NSEventType NSMouseExited = NSEventTypeMouseExited;
inline constexpr NSEventType NSKeyDown = NSEventTypeKeyDown;
inline constexpr NSEventType NSKeyUp = NSEventTypeKeyUp;
inline constexpr NSEventType NSFlagsChanged = NSEventTypeFlagsChanged;
inline constexpr NSEventType NSScrollWheel = NSEventTypeScrollWheel;
inline constexpr NSEventType NSTabletPoint = NSEventTypeTabletPoint;
inline constexpr NSEventType NSTabletProximity = NSEventTypeTabletProximity;
inline constexpr NSEventType NSOtherMouseDown = NSEventTypeOtherMouseDown;
inline constexpr NSEventType NSOtherMouseUp = NSEventTypeOtherMouseUp;
inline constexpr NSEventType NSOtherMouseDragged = NSEventTypeOtherMouseDragged;
inline constexpr NSEventType NSEventTypeSmartMagnify = static_cast<NSEventType>(32);

// Modifier flags: the device-independent bits of modifierFlags.
inline constexpr NSUInteger NSEventModifierFlagCapsLock = 1u << 16;
inline constexpr NSUInteger NSEventModifierFlagShift = 1u << 17;
inline constexpr NSUInteger NSEventModifierFlagControl = 1u << 18;
inline constexpr NSUInteger NSEventModifierFlagOption = 1u << 19;
inline constexpr NSUInteger NSEventModifierFlagCommand = 1u << 20;
inline constexpr NSUInteger NSEventModifierFlagNumericPad = 1u << 21;
inline constexpr NSUInteger NSEventModifierFlagHelp = 1u << 22;
inline constexpr NSUInteger NSEventModifierFlagFunction = 1u << 23;
inline constexpr NSUInteger NSEventModifierFlagDeviceIndependentFlagsMask = 0xffff0000u;
inline constexpr NSUInteger NSShiftKeyMask = NSEventModifierFlagShift;
inline constexpr NSUInteger NSControlKeyMask = NSEventModifierFlagControl;
inline constexpr NSUInteger NSAlternateKeyMask = NSEventModifierFlagOption;
inline constexpr NSUInteger NSCommandKeyMask = NSEventModifierFlagCommand;

// Characters of keys that type no text, in the Unicode private-use area, as
// NSEvent's characters carry them.
enum : unsigned {
  NSUpArrowFunctionKey = 0xF700,
  NSDownArrowFunctionKey = 0xF701,
  NSLeftArrowFunctionKey = 0xF702,
  NSRightArrowFunctionKey = 0xF703,
  NSF1FunctionKey = 0xF704,  // F2 ... F35 follow one by one
  NSInsertFunctionKey = 0xF727,
  NSDeleteFunctionKey = 0xF728,
  NSHomeFunctionKey = 0xF729,
  NSEndFunctionKey = 0xF72B,
  NSPageUpFunctionKey = 0xF72C,
  NSPageDownFunctionKey = 0xF72D,
};
