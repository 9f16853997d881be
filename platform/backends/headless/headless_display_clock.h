// The headless display clock: virtual host time that moves only when a test
// says, so that display links run deterministically, one refresh at a time.
//
// Time starts at 1 second (1,000,000,000 ns) and never goes back. Refresh
// periods come from the headless display list (60 Hz where a display gives
// no rate). A running link's thread waits on this clock; with nobody
// stepping it, the link never calls its callback.
//
// Each function works on the installed headless backend (installing it
// first) and asserts under another one.
#pragma once

#include <cstdint>

namespace lp::headless {

// Virtual host time now, in nanoseconds. Any thread.
std::uint64_t hostTimeNanos();

// Moves time forward n refreshes and returns after the callbacks of the
// running links for those refreshes have run. One refresh takes time to the
// earliest deadline a running link waits for (so every stamp lands exactly
// on its link's grid), or one period of the main display when no link
// runs. Before each step and at the end it waits until every running link
// is idle again: waiting for a deadline still ahead, or stopped with its
// last callback returned. Not from a link's own callback (that asserts: it
// would wait for itself). A callback that does not return within 10 seconds
// asserts rather than hang the test.
void stepRefreshes(int n);

// Returns once every running link is idle (waiting for a deadline still
// ahead, or stopped) without moving time: a link just started has then
// reached its first wait. Not from a link's own callback.
void settleLinks();

// Moves time forward by `nanos` without waiting for anything, as a slow
// frame would spend it. Any thread, including a link's callback: a callback
// that consumes more than a period makes its link skip the refreshes it
// missed.
void consumeTime(std::uint64_t nanos);

}  // namespace lp::headless
