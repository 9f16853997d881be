// The refresh source that display links pace by.
//
// A display clock tells the time on one monotonic axis (host time, in
// nanoseconds), how long one refresh of a display lasts, and lets a link's
// thread sleep until an absolute deadline on that axis. The display link
// (cv_display_link.h) builds its refresh grid, its time stamps and its
// stop guarantee above this; a backend only says how time passes. The real
// backends use the system's monotonic clock and the display's reported
// rate; the headless clock is virtual and moves only when a test steps it
// (platform/backends/headless/headless_display_clock.h), so a headless link
// with nobody stepping its clock never calls its callback.
#pragma once

#include "platform/graphics/cg_display_types.h"

#include <cstdint>
#include <memory>

namespace lp {

// The waiting side of one running display link, made when the link starts
// and destroyed after its thread has ended.
class DisplayPacer {
 public:
  virtual ~DisplayPacer();

  // The link's thread. Blocks until the clock's host time reaches
  // `deadlineNanos` (true) or until interrupt() (false). Once interrupted,
  // every later call returns false at once.
  virtual bool waitUntil(std::uint64_t deadlineNanos) = 0;

  // Any thread; never blocks. Ends a current or later waitUntil with false.
  virtual void interrupt() = 0;

  // The link's thread, once, as the last thing it does for its run (after
  // its last callback has returned): the pacer will not be waited on
  // again. The headless clock counts the link as busy until then.
  virtual void finish() = 0;
};

class DisplayClock {
 public:
  virtual ~DisplayClock();

  // Any thread. Host time now, in nanoseconds; never goes back.
  virtual std::uint64_t hostTimeNanos() = 0;

  // Any thread. One refresh of `display` in nanoseconds of host time, or 0
  // when the display does not say (the link then counts 60 Hz).
  virtual std::uint64_t refreshPeriodNanos(CGDirectDisplayID display) = 0;

  // The thread that starts a link. A pacer for the link's thread. The
  // caller owns it. The headless clock counts a pacer as busy from here
  // until its thread waits for a deadline in the future, and again from
  // each wake-up until the next such wait or finish().
  virtual std::unique_ptr<DisplayPacer> createPacer() = 0;
};

// The installed clock. Any thread; asserts that a backend is installed;
// lives until the process ends.
DisplayClock& displayClock();

// For lp::installBackend, as lp::setDisplayServices: the video layer owns
// the clock from now on; a second call replaces and destroys the first (no
// link may be running then).
void setDisplayClock(std::unique_ptr<DisplayClock> clock);

// The system's monotonic clock (CLOCK_MONOTONIC), with refresh periods from
// the display services' reported rates. Real backends install this one.
std::unique_ptr<DisplayClock> makeSystemDisplayClock();

}  // namespace lp
