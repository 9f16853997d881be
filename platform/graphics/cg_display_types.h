// The small value types of the display services, in the platform's spelling:
// display ids, error codes and the reconfiguration flags.
#pragma once

#include <cstdint>

using CGDirectDisplayID = std::uint32_t;
using CGDisplayCount = std::uint32_t;
// No display.
inline constexpr CGDirectDisplayID kCGNullDirectDisplay = 0;

// Results of the display services. 0 is success; the others name why a call
// was refused.
using CGError = std::int32_t;
inline constexpr CGError kCGErrorSuccess = 0;
inline constexpr CGError kCGErrorFailure = 1000;
inline constexpr CGError kCGErrorIllegalArgument = 1001;
inline constexpr CGError kCGErrorCannotComplete = 1004;
inline constexpr CGError kCGErrorNotImplemented = 1006;
inline constexpr CGError kCGErrorRangeCheck = 1007;
inline constexpr CGError kCGErrorNoneAvailable = 1011;

// What changed about a display, handed to reconfiguration callbacks.
using CGDisplayChangeSummaryFlags = std::uint32_t;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayBeginConfigurationFlag = 1u << 0;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayMovedFlag = 1u << 1;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplaySetMainFlag = 1u << 2;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplaySetModeFlag = 1u << 3;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayAddFlag = 1u << 4;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayRemoveFlag = 1u << 5;

// Called after the display configuration changed, once for every display
// that changed, on the main thread.
using CGDisplayReconfigurationCallBack = void (*)(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                                                  void* userInfo);
