#include "platform/foundation/ns_date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSDate, NSObject)

namespace {
NSTimeInterval nowSinceReferenceDate() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since1970).count() - NSTimeIntervalSince1970;
}
}  // namespace

Ref<NSDate> NSDate::date() { return makeRef<NSDate>(nowSinceReferenceDate()); }

Ref<NSDate> NSDate::dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds) { return makeRef<NSDate>(seconds); }

Ref<NSDate> NSDate::dateWithTimeIntervalSince1970(NSTimeInterval seconds) {
  return makeRef<NSDate>(seconds - NSTimeIntervalSince1970);
}

NSTimeInterval NSDate::timeIntervalSinceNow() const { return seconds_ - nowSinceReferenceDate(); }

NSTimeInterval NSDate::timeIntervalSinceDate(const NSDate* other) const {
  return other ? seconds_ - other->seconds_ : seconds_;
}

Ref<NSDate> NSDate::dateByAddingTimeInterval(NSTimeInterval seconds) const {
  return makeRef<NSDate>(seconds_ + seconds);
}

BOOL NSDate::isEqualToDate(const NSDate* other) const { return other && other->seconds_ == seconds_; }

BOOL NSDate::isEqual(const NSObject* other) const { return isEqualToDate(dynamic_cast<const NSDate*>(other)); }

NSUInteger NSDate::hash() const {
  // Beyond 2^63 seconds the whole seconds fit no integer (and such dates
  // are all one to a calendar).
  if (!std::isfinite(seconds_) || std::fabs(seconds_) >= 9.0e18) return 0;
  return static_cast<NSUInteger>(static_cast<long long>(std::floor(seconds_)));
}

std::string NSDate::descriptionString() const {
  const double since1970 = std::floor(timeIntervalSince1970());
  // Beyond what a calendar can show: say so rather than print nonsense.
  if (!std::isfinite(since1970) || std::fabs(since1970) > 1e15) return "<an unrepresentable date>";
  const std::time_t t = static_cast<std::time_t>(since1970);
  std::tm tm{};
  char buf[64];
  if (!::gmtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm) == 0) {
    return "<an unrepresentable date>";
  }
  return buf;
}
