#include "platform/appkit/controls/point_pad.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(PointPad, NSControl)

namespace {

double within(double value, double lo, double hi) {
  if (std::isnan(value) || hi < lo) return lo;
  return std::clamp(value, lo, hi);
}

}  // namespace

PointPad::PointPad(NSRect frame) : NSControl(frame) { store(point_); }

PointPad::~PointPad() = default;

bool PointPad::pointFromObject(const NSObject* value, NSPoint* point) {
  if (const auto* array = lp::as<NSArray>(value)) {
    if (array->count() < 2 || !lp::as<NSNumber>(array->objectAtIndex(0)) ||
        !lp::as<NSNumber>(array->objectAtIndex(1))) {
      return false;
    }
    *point = NSPoint{lp::doubleValue(array->objectAtIndex(0)), lp::doubleValue(array->objectAtIndex(1))};
    return true;
  }
  if (const auto* boxed = lp::as<NSValue>(value)) {
    *point = boxed->pointValue();
    return true;
  }
  if (const auto* dict = lp::as<NSDictionary>(value)) {
    if (!lp::as<NSNumber>(dict->objectForKey("x")) || !lp::as<NSNumber>(dict->objectForKey("y"))) return false;
    *point = NSPoint{lp::doubleValue(dict->objectForKey("x")), lp::doubleValue(dict->objectForKey("y"))};
    return true;
  }
  return false;
}

void PointPad::store(NSPoint point) {
  point_ = NSPoint{within(point.x, min_.x, max_.x), within(point.y, min_.y, max_.y)};
  setStoredValue(NSArray::arrayWithObjects(
      {NSNumber::numberWithDouble(point_.x).get(), NSNumber::numberWithDouble(point_.y).get()}));
}

void PointPad::setRange(NSPoint minimum, NSPoint maximum) {
  min_ = minimum;
  max_ = maximum;
  store(point_);
}

void PointPad::setObjectValue(NSObject* value) {
  NSPoint point = min_;
  pointFromObject(value, &point);
  store(point);
}

BOOL PointPad::performUserEdit(NSPoint point) {
  return userEdit([&] { store(point); });
}
