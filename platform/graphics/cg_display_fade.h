// Display fades: blending every display toward a solid colour and back, as
// a program does around taking over a screen.
//
// A fade needs a reservation. There is one reservation for the process: it
// is refused while another is held, and refused outright when the backend
// cannot fade. A reservation ends when released or when its time runs out;
// once it has ended, its token fades nothing, and displays that were left
// blended are put back to normal.
#pragma once

#include "platform/graphics/cg_display_types.h"

#include <cstdint>

using CGDisplayFadeReservationToken = std::uint32_t;
inline constexpr CGDisplayFadeReservationToken kCGDisplayFadeReservationInvalidToken = 0;

using CGDisplayBlendFraction = float;
inline constexpr CGDisplayBlendFraction kCGDisplayBlendNormal = 0.0f;
inline constexpr CGDisplayBlendFraction kCGDisplayBlendSolidColor = 1.0f;

using CGDisplayReservationInterval = float;
// The longest a reservation may last, in seconds; longer requests are cut.
inline constexpr CGDisplayReservationInterval kCGMaxDisplayReservationInterval = 15.0f;

// Main thread. Reserves the fade hardware for `seconds` (cut to
// kCGMaxDisplayReservationInterval) and writes the token. kCGErrorSuccess
// (0) on success; kCGErrorNotImplemented when the backend cannot fade;
// kCGErrorNoneAvailable while another reservation is held;
// kCGErrorIllegalArgument for a null token pointer or a time that is not
// above 0. On refusal the token is set to the invalid token.
CGError CGAcquireDisplayFadeReservation(CGDisplayReservationInterval seconds, CGDisplayFadeReservationToken* token);

// Main thread. Fades from `startBlend` to `endBlend` over `duration`
// seconds (0 = normal picture, 1 = solid colour (red, green, blue); blends
// and colours are clamped to 0..1, a negative duration counts as 0). A
// synchronous fade returns when it is complete; otherwise the call returns
// at once and the fade runs on. kCGErrorIllegalArgument for a token that is
// not the held reservation (released, expired or never given).
CGError CGDisplayFade(CGDisplayFadeReservationToken token, CGDisplayReservationInterval duration,
                      CGDisplayBlendFraction startBlend, CGDisplayBlendFraction endBlend, float red, float green,
                      float blue, bool synchronous);

// Main thread. Ends the reservation early. kCGErrorIllegalArgument for a
// token that is not the held reservation.
CGError CGReleaseDisplayFadeReservation(CGDisplayFadeReservationToken token);

namespace lp {
// Test hook: the clock that reservations expire by, in seconds on any
// monotonic axis; nullptr restores the steady clock. Main thread.
void setDisplayFadeClockForTesting(double (*nowSeconds)());
}  // namespace lp
