// NSStepper: a pair of arrows that step a number up or down by an
// increment within [minValue, maxValue]. Defaults as on the platform:
// range 0 to 59, increment 1, value 0, and the value wraps: a step past
// one end lands on the other. Without wrapping a step stops at the end.
// Values set from code are clamped into the range like the slider's
// (NaN becomes minValue).
#pragma once

#include "platform/appkit/controls/ns_control.h"

class NSStepper : public NSControl {
  LP_OBJC_CLASS(NSStepper)
 public:
  static Ref<NSStepper> create(NSRect frame) { return makeRef<NSStepper>(frame); }
  NSStepper() : NSStepper(NSRect{}) {}
  explicit NSStepper(NSRect frame);
  ~NSStepper() override;

  double minValue() const { return min_; }
  void setMinValue(double value);
  double maxValue() const { return max_; }
  void setMaxValue(double value);
  double increment() const { return increment_; }
  void setIncrement(double value) { increment_ = value; }
  BOOL valueWraps() const { return wraps_; }
  void setValueWraps(BOOL flag) { wraps_ = flag; }

  void setObjectValue(NSObject* value) override;

  // The user pressed the up arrow (YES) or the down arrow (NO) once.
  BOOL performUserStep(BOOL up);

 private:
  void store(double value);

  double min_ = 0;
  double max_ = 59;
  double increment_ = 1;
  BOOL wraps_ = YES;
};
