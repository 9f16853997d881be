// The display link's time stamp record, field for field as the platform
// lays it out, so that code which copies or compares whole records keeps
// working. All stamps of the process lie on one monotonic axis: host time
// in nanoseconds, and video time on the same axis in units of
// videoTimeScale (kLPVideoTimeScale, fixed for the process).
#pragma once

#include <cstdint>

struct CVSMPTETime {
  std::int16_t subframes;
  std::int16_t subframeDivisor;
  std::uint32_t counter;
  std::uint32_t type;
  std::uint32_t flags;
  std::int16_t hours;
  std::int16_t minutes;
  std::int16_t seconds;
  std::int16_t frames;
};

struct CVTimeStamp {
  std::uint32_t version;
  std::int32_t videoTimeScale;      // units of videoTime per second
  std::int64_t videoTime;           // the refresh this stamp names, in videoTimeScale units
  std::uint64_t hostTime;           // the same instant in host time (nanoseconds)
  double rateScalar;                // measured rate against the nominal one; 1.0
  std::int64_t videoRefreshPeriod;  // one refresh, in videoTimeScale units
  CVSMPTETime smpteTime;            // not kept: all zero
  std::uint64_t flags;              // which fields are valid
  std::uint64_t reserved;
};

using CVTimeStampFlags = std::uint64_t;
inline constexpr CVTimeStampFlags kCVTimeStampVideoTimeValid = 1u << 0;
inline constexpr CVTimeStampFlags kCVTimeStampHostTimeValid = 1u << 1;
inline constexpr CVTimeStampFlags kCVTimeStampSMPTETimeValid = 1u << 2;
inline constexpr CVTimeStampFlags kCVTimeStampVideoRefreshPeriodValid = 1u << 3;
inline constexpr CVTimeStampFlags kCVTimeStampRateScalarValid = 1u << 4;
inline constexpr CVTimeStampFlags kCVTimeStampTopField = 1u << 16;
inline constexpr CVTimeStampFlags kCVTimeStampBottomField = 1u << 17;
inline constexpr CVTimeStampFlags kCVTimeStampVideoHostTimeValid =
    kCVTimeStampVideoTimeValid | kCVTimeStampHostTimeValid;

// The video time scale of every stamp the link gives: nanoseconds, so that
// videoTime equals hostTime and no period is rounded twice.
inline constexpr std::int32_t kLPVideoTimeScale = 1000000000;

// Any thread. Host time now, on the axis of the stamps (the installed
// display clock's), and its units per second.
std::uint64_t CVGetCurrentHostTime();
double CVGetHostClockFrequency();
