#include "platform/foundation/ns_value.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSValue, NSObject)

Ref<NSValue> NSValue::valueWithPoint(NSPoint p) { return makeRef<NSValue>(Kind::Point, NSRect{p, {}}); }
Ref<NSValue> NSValue::valueWithSize(NSSize s) { return makeRef<NSValue>(Kind::Size, NSRect{{}, s}); }
Ref<NSValue> NSValue::valueWithRect(NSRect r) { return makeRef<NSValue>(Kind::Rect, r); }

NSPoint NSValue::pointValue() const { return kind_ == Kind::Size ? NSPoint{} : rect_.origin; }
NSSize NSValue::sizeValue() const { return kind_ == Kind::Point ? NSSize{} : rect_.size; }
NSRect NSValue::rectValue() const { return kind_ == Kind::Rect ? rect_ : NSRect{}; }

BOOL NSValue::isEqual(const NSObject* other) const {
  auto* o = dynamic_cast<const NSValue*>(other);
  return o && o->kind_ == kind_ && o->rect_ == rect_;
}

namespace {
// A coordinate's bits, so that any double hashes (a negative or huge one
// cannot be converted to an unsigned number); -0.0 equals 0.0 and hashes so.
NSUInteger coordinateHash(double d) {
  if (d == 0) d = 0;
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return static_cast<NSUInteger>(bits ^ (bits >> 29));
}
}  // namespace

NSUInteger NSValue::hash() const {
  return coordinateHash(rect_.origin.x) * 31 + coordinateHash(rect_.origin.y) * 17 +
         coordinateHash(rect_.size.width) * 7 + coordinateHash(rect_.size.height);
}

std::string NSValue::descriptionString() const {
  char buf[128];
  switch (kind_) {
    case Kind::Point:
      std::snprintf(buf, sizeof buf, "NSPoint: {%g, %g}", rect_.origin.x, rect_.origin.y);
      break;
    case Kind::Size:
      std::snprintf(buf, sizeof buf, "NSSize: {%g, %g}", rect_.size.width, rect_.size.height);
      break;
    case Kind::Rect:
      std::snprintf(buf, sizeof buf, "NSRect: {{%g, %g}, {%g, %g}}", rect_.origin.x, rect_.origin.y, rect_.size.width,
                    rect_.size.height);
      break;
  }
  return buf;
}
