// NSTimer: a timer on the main run loop that calls a block on the main
// thread. A repeating timer keeps its first deadline's schedule: it fires at
// start + n * interval, without drift; when the main thread was busy past
// one or more deadlines it fires once and skips the missed ticks rather than
// firing them back to back.
//
// Timers read lp::monotonicSeconds(), which a test can drive with
// lp::setRunLoopClockForTesting, so delayed performs and timers run without
// sleeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/runtime/ns_object.h"

class NSRunLoop;

namespace lp {
// Seconds on a steady clock, shared by the run loop and its timers: the test
// clock when one is set, else the system's monotonic clock.
double monotonicSeconds();
// Replaces the clock behind monotonicSeconds (an empty function restores the
// real one). Set it before scheduling the timers it is meant to drive. The
// loop still waits in real time, so a test advances the clock and then turns
// the loop with runOnce(0). The function may be called from any thread.
void setRunLoopClockForTesting(std::function<double()> clock);
}  // namespace lp

class NSTimer final : public NSObject {
  LP_OBJC_CLASS(NSTimer)
 public:
  using Block = std::function<void(NSTimer*)>;

  // Any thread. A timer on the main run loop whose block first runs interval
  // seconds from now, then every interval seconds when it repeats, until
  // invalidated. The run loop holds the timer while it is scheduled; the
  // block and what it captures live as long as the timer object. An interval
  // of 0 or less is taken as 0.1 ms, so that a repeating timer cannot hold
  // the loop.
  static Ref<NSTimer> scheduledTimer(double interval, bool repeats, Block block);

  // Any thread: the timer does not fire again and the run loop lets it go.
  // Safe from inside its own block.
  void invalidate();
  // True until invalidated, and for a one-shot timer until it has fired.
  BOOL isValid() const { return valid_.load(std::memory_order_acquire); }
  double timeInterval() const { return interval_; }
  // The next deadline, in monotonicSeconds.
  double fireDate() const;

 private:
  friend class NSRunLoop;
  NSTimer(double interval, bool repeats, Block block);
  NSTimer(NSObject* target, SEL sel, NSObject* arg);
  // Fires once, on the main thread, inside its own autorelease scope.
  void fire();

  const double interval_ = 0;
  const bool repeats_ = false;
  const Block block_;
  // A delayed perform instead of a block.
  const Ref<NSObject> target_;
  const SEL sel_ = nullptr;
  const Ref<NSObject> arg_;

  std::atomic<bool> valid_{true};
  // Guarded by the main run loop's lock.
  double fireTime_ = 0;
  std::uint64_t seq_ = 0;
  bool scheduled_ = false;
};
