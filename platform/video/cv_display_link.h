// The display link: a thread of its own that calls a callback once per
// refresh of a display, with the time stamp of the refresh at which the
// frame being drawn will be shown.
//
// What a caller may rely on:
// - Pacing is by absolute deadlines on a refresh grid that starts when the
//   link starts: callback n runs at start + n periods (n = 1, 2, ...), with
//   `now` on grid point n and `outputTime` on n + 1. A callback (or a
//   wake-up) that comes late skips to the next grid point still ahead; the
//   link never runs callbacks back to back to catch up, and never drifts.
// - The period comes from the installed display clock for the link's
//   display, 60 Hz where the display reports no rate. It is read at each
//   start.
// - Stop guarantee: once CVDisplayLinkStop has returned, no callback is in
//   progress and none starts until the link is started again. Stop from
//   inside the link's own callback cannot wait for that callback; it returns
//   at once, the running callback is the last one, and the next start (from
//   any thread) waits for it to end before its first callback.
// - GL contexts: starting releases the calling thread's current context and
//   stopping releases the link thread's, so the main thread and the link's
//   thread can take turns on one context.
// - Headless: the clock is virtual and moves only when a test steps it
//   (lp::headless::stepRefreshes), so a link that nobody steps never calls
//   its callback.
#pragma once

#include "platform/graphics/cg_display_types.h"
#include "platform/video/cv_time_stamp.h"

#include <cstdint>

using CVReturn = std::int32_t;
inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnError = -6660;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnAllocationFailed = -6662;
inline constexpr CVReturn kCVReturnInvalidDisplay = -6670;
inline constexpr CVReturn kCVReturnDisplayLinkAlreadyRunning = -6671;
inline constexpr CVReturn kCVReturnDisplayLinkNotRunning = -6672;
inline constexpr CVReturn kCVReturnDisplayLinkCallbacksNotSet = -6673;

using CVOptionFlags = std::uint64_t;

struct CVDisplayLink;
using CVDisplayLinkRef = CVDisplayLink*;

// Called on the link's thread once per refresh: `now` is the refresh just
// reached, `outputTime` the one at which the frame will be shown (both
// read-only, valid for the call), `flagsIn` 0, `*flagsOut` 0 on entry and
// not read. The result is not examined.
using CVDisplayLinkOutputCallback = CVReturn (*)(CVDisplayLinkRef displayLink, const CVTimeStamp* now,
                                                 const CVTimeStamp* outputTime, CVOptionFlags flagsIn,
                                                 CVOptionFlags* flagsOut, void* displayLinkContext);

// Main thread. A stopped link for `display`, one reference for the caller,
// in `*link`. kCVReturnInvalidArgument for a null `link`;
// kCVReturnInvalidDisplay (and `*link` null) for a display the display
// services do not list.
CVReturn CVDisplayLinkCreateWithCGDisplay(CGDirectDisplayID display, CVDisplayLinkRef* link);

// Any thread but the link's own. Sets the callback and its context; takes
// effect at the next callback. kCVReturnInvalidArgument for a null link.
CVReturn CVDisplayLinkSetOutputCallback(CVDisplayLinkRef link, CVDisplayLinkOutputCallback callback, void* userInfo);

// Any thread. Releases the calling thread's current GL context, then starts
// the link's thread. kCVReturnInvalidArgument for a null link,
// kCVReturnDisplayLinkCallbacksNotSet without a callback (the link stays
// stopped), kCVReturnDisplayLinkAlreadyRunning when running (nothing
// changes).
CVReturn CVDisplayLinkStart(CVDisplayLinkRef link);

// Any thread. Stops the link under the stop guarantee above.
// kCVReturnInvalidArgument for a null link; a stopped link stays stopped
// and gives kCVReturnSuccess.
CVReturn CVDisplayLinkStop(CVDisplayLinkRef link);

// Any thread. Whether the link was started and not stopped since.
bool CVDisplayLinkIsRunning(CVDisplayLinkRef link);

// Any thread. Fills `*outTime` with the latest refresh on the running link's
// grid (the start itself before the first callback), all valid flags set.
// kCVReturnDisplayLinkNotRunning for a stopped link and
// kCVReturnInvalidArgument for null arguments; both leave `*outTime` as it
// was.
CVReturn CVDisplayLinkGetCurrentTime(CVDisplayLinkRef link, CVTimeStamp* outTime);

// Any thread. The nominal refresh period the link paces by (the display
// clock's, or 60 Hz), in kLPVideoTimeScale units; 0 for null.
std::int64_t CVDisplayLinkGetNominalOutputVideoRefreshPeriod(CVDisplayLinkRef link);

// Any thread but the link's own. Adds a reference; null does nothing.
CVDisplayLinkRef CVDisplayLinkRetain(CVDisplayLinkRef link);

// Any thread but the link's own (which asserts). Drops a reference; the
// last one stops the link (stop guarantee included) and frees it.
void CVDisplayLinkRelease(CVDisplayLinkRef link);
