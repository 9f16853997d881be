// NSValue: a point, size or rectangle held as an object.
#pragma once

#include "platform/foundation/ns_geometry.h"
#include "platform/runtime/ns_object.h"

class NSValue : public NSObject {
  LP_OBJC_CLASS(NSValue)
 public:
  enum class Kind { Point, Size, Rect };

  static Ref<NSValue> valueWithPoint(NSPoint p);
  static Ref<NSValue> valueWithSize(NSSize s);
  static Ref<NSValue> valueWithRect(NSRect r);

  NSValue(Kind kind, NSRect r) : kind_(kind), rect_(r) {}

  Kind kind() const { return kind_; }
  // Each reading answers zeros for a value of another kind, except that a
  // rectangle gives its origin as point and its size as size.
  NSPoint pointValue() const;
  NSSize sizeValue() const;
  NSRect rectValue() const;

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override;
  std::string descriptionString() const override;

 private:
  Kind kind_;
  NSRect rect_;
};
