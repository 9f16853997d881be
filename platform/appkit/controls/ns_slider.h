// NSSlider: a number chosen along a range. The value is always within
// [minValue, maxValue]: setting it, or moving the bounds past it, clamps
// it, and a value that is no number (NaN) becomes minValue. With
// maxValue below minValue the value is minValue. Defaults as on the
// platform: range 0 to 1, value 0.
#pragma once

#include "platform/appkit/controls/ns_control.h"

class NSSlider : public NSControl {
  LP_OBJC_CLASS(NSSlider)
 public:
  static Ref<NSSlider> create(NSRect frame) { return makeRef<NSSlider>(frame); }
  NSSlider() : NSSlider(NSRect{}) {}
  explicit NSSlider(NSRect frame);
  ~NSSlider() override;

  double minValue() const { return min_; }
  void setMinValue(double value);
  double maxValue() const { return max_; }
  void setMaxValue(double value);

  // The value as a number, clamped.
  void setObjectValue(NSObject* value) override;

  // The user moved the knob to `value` (clamped like any value).
  BOOL performUserEdit(double value);

 private:
  void store(double value);

  double min_ = 0;
  double max_ = 1;
};
