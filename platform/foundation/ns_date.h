// NSDate: a point in time, held as seconds since the platform's reference
// date (2001-01-01 00:00:00 UTC). Dates compare by their time interval and
// are the date values of property lists.
#pragma once

#include "platform/runtime/ns_object.h"

using NSTimeInterval = double;

// Seconds from 1970-01-01 to the reference date.
inline constexpr NSTimeInterval NSTimeIntervalSince1970 = 978307200.0;

class NSDate : public NSObject {
  LP_OBJC_CLASS(NSDate)
 public:
  // Now, from the wall clock.
  static Ref<NSDate> date();
  static Ref<NSDate> dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds);
  static Ref<NSDate> dateWithTimeIntervalSince1970(NSTimeInterval seconds);

  NSDate() = default;
  explicit NSDate(NSTimeInterval sinceReferenceDate) : seconds_(sinceReferenceDate) {}

  NSTimeInterval timeIntervalSinceReferenceDate() const { return seconds_; }
  NSTimeInterval timeIntervalSince1970() const { return seconds_ + NSTimeIntervalSince1970; }
  NSTimeInterval timeIntervalSinceNow() const;
  NSTimeInterval timeIntervalSinceDate(const NSDate* other) const;
  Ref<NSDate> dateByAddingTimeInterval(NSTimeInterval seconds) const;

  BOOL isEqual(const NSObject* other) const override;
  BOOL isEqualToDate(const NSDate* other) const;
  NSUInteger hash() const override;
  // "2026-12-18 11:23:51 +0000", in UTC.
  std::string descriptionString() const override;

 private:
  NSTimeInterval seconds_ = 0;
};
