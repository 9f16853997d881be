#include "platform/appkit/controls/ns_slider.h"

#include <cmath>

#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSSlider, NSControl)

NSSlider::NSSlider(NSRect frame) : NSControl(frame) { store(0); }

NSSlider::~NSSlider() = default;

void NSSlider::store(double value) {
  if (std::isnan(value) || max_ < min_) {
    value = min_;
  } else {
    value = std::fmin(std::fmax(value, min_), max_);
  }
  setStoredValue(NSNumber::numberWithDouble(value));
}

void NSSlider::setMinValue(double value) {
  min_ = value;
  store(doubleValue());
}

void NSSlider::setMaxValue(double value) {
  max_ = value;
  store(doubleValue());
}

void NSSlider::setObjectValue(NSObject* value) { store(lp::doubleValue(value)); }

BOOL NSSlider::performUserEdit(double value) {
  return userEdit([&] { store(value); });
}
