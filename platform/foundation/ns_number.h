// NSNumber: a boolean, integer or floating-point value. Conversions follow
// the platform: intValue drops a fraction; isEqual compares values across
// kinds (1, 1.0 and true are equal). Conversions never have undefined
// behaviour: NaN converts to 0 and out-of-range values saturate.
#pragma once

#include <cstdint>

#include "platform/runtime/ns_object.h"

class NSNumber : public NSObject {
  LP_OBJC_CLASS(NSNumber)
 public:
  enum class Kind { Bool, Integer, Unsigned, Float, Double };

  static Ref<NSNumber> numberWithBool(BOOL v);  // the shared boolean objects
  static Ref<NSNumber> numberWithInt(int v) { return numberWithLongLong(v); }
  static Ref<NSNumber> numberWithInteger(NSInteger v) { return numberWithLongLong(v); }
  static Ref<NSNumber> numberWithLongLong(long long v);
  static Ref<NSNumber> numberWithUnsignedLongLong(unsigned long long v);
  static Ref<NSNumber> numberWithFloat(float v);
  static Ref<NSNumber> numberWithDouble(double v);

  explicit NSNumber(BOOL v) : kind_(Kind::Bool), i_(v ? 1 : 0) {}
  explicit NSNumber(long long v) : kind_(Kind::Integer), i_(v) {}
  explicit NSNumber(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
  explicit NSNumber(float v) : kind_(Kind::Float), d_(v) {}
  explicit NSNumber(double v) : kind_(Kind::Double), d_(v) {}

  Kind kind() const { return kind_; }
  bool isBoolean() const { return kind_ == Kind::Bool; }
  bool isFloatingPoint() const { return kind_ == Kind::Float || kind_ == Kind::Double; }

  BOOL boolValue() const;
  int intValue() const;
  NSInteger integerValue() const;
  long long longLongValue() const;
  unsigned long long unsignedLongLongValue() const;
  float floatValue() const { return static_cast<float>(doubleValue()); }
  double doubleValue() const;

  BOOL isEqual(const NSObject* other) const override;
  BOOL isEqualToNumber(const NSNumber* other) const;
  NSUInteger hash() const override;
  std::string descriptionString() const override;

 private:
  Kind kind_;
  union {
    long long i_;
    unsigned long long u_;
    double d_;
  };
};

namespace lp {
NSNumber* sharedTrue();
NSNumber* sharedFalse();
}  // namespace lp

// The process-wide boolean objects of the platform.
#define kCFBooleanTrue (::lp::sharedTrue())
#define kCFBooleanFalse (::lp::sharedFalse())
