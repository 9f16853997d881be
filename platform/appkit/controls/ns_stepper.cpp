#include "platform/appkit/controls/ns_stepper.h"

#include <cmath>

#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSStepper, NSControl)

NSStepper::NSStepper(NSRect frame) : NSControl(frame) { store(0); }

NSStepper::~NSStepper() = default;

void NSStepper::store(double value) {
  if (std::isnan(value) || max_ < min_) {
    value = min_;
  } else {
    value = std::fmin(std::fmax(value, min_), max_);
  }
  setStoredValue(NSNumber::numberWithDouble(value));
}

void NSStepper::setMinValue(double value) {
  min_ = value;
  store(doubleValue());
}

void NSStepper::setMaxValue(double value) {
  max_ = value;
  store(doubleValue());
}

void NSStepper::setObjectValue(NSObject* value) { store(lp::doubleValue(value)); }

BOOL NSStepper::performUserStep(BOOL up) {
  return userEdit([&] {
    const double next = doubleValue() + (up ? increment_ : -increment_);
    if (next > max_) {
      store(wraps_ ? min_ : max_);
    } else if (next < min_) {
      store(wraps_ ? max_ : min_);
    } else {
      store(next);
    }
  });
}
