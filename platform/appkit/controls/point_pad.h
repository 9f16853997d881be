// PointPad: a square on which the user picks a point by clicking or
// dragging, for a two-number (point) input. It stands beside the input's
// two number fields in the parameter view.
//
// What the caller may rely on:
//  - The value is an NSArray of two NSNumbers, x then y, each clamped to
//    its range (0 to 1 until set); a value of another kind reads as the
//    range's lower corner. A range whose maximum lies below its minimum
//    holds the minimum.
//  - performUserEdit is the user putting the point at `point` (clamped);
//    it sends the action like every user edit.
//  - Main thread only.
#pragma once

#include "platform/appkit/controls/ns_control.h"

class PointPad : public NSControl {
  LP_OBJC_CLASS(PointPad)
 public:
  static Ref<PointPad> create(NSRect frame) { return makeRef<PointPad>(frame); }
  PointPad() : PointPad(NSRect{}) {}
  explicit PointPad(NSRect frame);
  ~PointPad() override;

  NSPoint minValue() const { return min_; }
  NSPoint maxValue() const { return max_; }
  void setRange(NSPoint minimum, NSPoint maximum);
  NSPoint pointValue() const { return point_; }

  // An array [x, y] (or anything the pad reads as a point).
  void setObjectValue(NSObject* value) override;

  BOOL performUserEdit(NSPoint point);

  // The point an object stands for: [x, y], a point value, or {x, y};
  // false when it stands for none.
  static bool pointFromObject(const NSObject* value, NSPoint* point);

 private:
  void store(NSPoint point);

  NSPoint min_{0, 0};
  NSPoint max_{1, 1};
  NSPoint point_{0, 0};
};
