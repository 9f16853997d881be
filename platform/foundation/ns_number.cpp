#include "platform/foundation/ns_number.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSNumber, NSObject)

namespace {
long long saturate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return LLONG_MAX;
  if (d <= -9.2233720368547758e18) return LLONG_MIN;
  return static_cast<long long>(d);  // drops the fraction
}
}  // namespace

namespace lp {
NSNumber* sharedTrue() {
  static NSNumber* const value = new NSNumber(YES);
  return value;
}
NSNumber* sharedFalse() {
  static NSNumber* const value = new NSNumber(NO);
  return value;
}
}  // namespace lp

Ref<NSNumber> NSNumber::numberWithBool(BOOL v) { return v ? lp::sharedTrue() : lp::sharedFalse(); }
Ref<NSNumber> NSNumber::numberWithLongLong(long long v) { return makeRef<NSNumber>(v); }
Ref<NSNumber> NSNumber::numberWithUnsignedLongLong(unsigned long long v) { return makeRef<NSNumber>(v); }
Ref<NSNumber> NSNumber::numberWithFloat(float v) { return makeRef<NSNumber>(v); }
Ref<NSNumber> NSNumber::numberWithDouble(double v) { return makeRef<NSNumber>(v); }

BOOL NSNumber::boolValue() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Integer:
      return i_ != 0;
    case Kind::Unsigned:
      return u_ != 0;
    default:
      return d_ != 0.0 && !std::isnan(d_);
  }
}

long long NSNumber::longLongValue() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Integer:
      return i_;
    case Kind::Unsigned:
      return u_ > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u_);
    default:
      return saturate(d_);
  }
}

unsigned long long NSNumber::unsignedLongLongValue() const {
  if (kind_ == Kind::Unsigned) return u_;
  return static_cast<unsigned long long>(longLongValue());
}

NSInteger NSNumber::integerValue() const { return static_cast<NSInteger>(longLongValue()); }

int NSNumber::intValue() const {
  const long long v = longLongValue();
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double NSNumber::doubleValue() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Integer:
      return static_cast<double>(i_);
    case Kind::Unsigned:
      return static_cast<double>(u_);
    default:
      return d_;
  }
}

BOOL NSNumber::isEqualToNumber(const NSNumber* other) const {
  if (!other) return NO;
  if (!isFloatingPoint() && !other->isFloatingPoint()) {
    if (kind_ == Kind::Unsigned || other->kind_ == Kind::Unsigned) {
      const bool aNeg = kind_ != Kind::Unsigned && i_ < 0;
      const bool bNeg = other->kind_ != Kind::Unsigned && other->i_ < 0;
      if (aNeg || bNeg) return aNeg == bNeg && longLongValue() == other->longLongValue();
      return unsignedLongLongValue() == other->unsignedLongLongValue();
    }
    return i_ == other->i_;
  }
  return doubleValue() == other->doubleValue();
}

BOOL NSNumber::isEqual(const NSObject* other) const { return isEqualToNumber(dynamic_cast<const NSNumber*>(other)); }

NSUInteger NSNumber::hash() const {
  // Equal numbers of different kinds must hash alike: hash the value as a
  // double when it is integral, else its bits.
  const double d = doubleValue();
  if (std::isnan(d)) return 0x7ff8;
  if (d == std::floor(d) && std::fabs(d) < 9.0e18)
    return static_cast<NSUInteger>(static_cast<long long>(d)) * 2654435761u;
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof d);
  __builtin_memcpy(&bits, &d, sizeof bits);
  return static_cast<NSUInteger>(bits ^ (bits >> 29));
}

std::string NSNumber::descriptionString() const {
  char buf[64];
  switch (kind_) {
    case Kind::Bool:
    case Kind::Integer:
      std::snprintf(buf, sizeof buf, "%lld", i_);
      break;
    case Kind::Unsigned:
      std::snprintf(buf, sizeof buf, "%llu", u_);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%.17g", d_);
      break;
  }
  return buf;
}
