// NSTextAlignment: how a control lays its text out within its frame, with
// the platform's numbers.
#pragma once

#include "platform/runtime/objc_types.h"

enum NSTextAlignment : NSUInteger {
  NSTextAlignmentLeft = 0,
  NSTextAlignmentRight = 1,
  NSTextAlignmentCenter = 2,
  NSTextAlignmentJustified = 3,
  NSTextAlignmentNatural = 4,
};
inline constexpr NSTextAlignment NSLeftTextAlignment = NSTextAlignmentLeft;
inline constexpr NSTextAlignment NSRightTextAlignment = NSTextAlignmentRight;
inline constexpr NSTextAlignment NSCenterTextAlignment = NSTextAlignmentCenter;
inline constexpr NSTextAlignment NSJustifiedTextAlignment = NSTextAlignmentJustified;
inline constexpr NSTextAlignment NSNaturalTextAlignment = NSTextAlignmentNatural;
