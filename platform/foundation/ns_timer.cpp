#include "platform/foundation/ns_timer.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/foundation/ns_run_loop.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSTimer, NSObject)

namespace {

using Clock = std::function<double()>;

// The test clock is read far more often than it is set; the flag keeps the
// real clock free of the lock.
std::atomic<bool> testClockSet{false};
std::mutex testClockLock;
std::shared_ptr<const Clock> testClock;

// The shortest interval a timer gets, so that a repeating timer with none
// cannot keep the loop firing it.
constexpr double kMinimumInterval = 0.0001;

}  // namespace

double lp::monotonicSeconds() {
  if (testClockSet.load(std::memory_order_acquire)) {
    std::shared_ptr<const Clock> clock;
    {
      std::lock_guard<std::mutex> hold(testClockLock);
      clock = testClock;
    }
    if (clock) return (*clock)();
  }
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void lp::setRunLoopClockForTesting(std::function<double()> clock) {
  std::lock_guard<std::mutex> hold(testClockLock);
  testClock = clock ? std::make_shared<const Clock>(std::move(clock)) : nullptr;
  testClockSet.store(testClock != nullptr, std::memory_order_release);
}

NSTimer::NSTimer(double interval, bool repeats, Block block)
    : interval_(interval > 0 ? interval : kMinimumInterval), repeats_(repeats), block_(std::move(block)) {}

NSTimer::NSTimer(NSObject* target, SEL sel, NSObject* arg) : target_(target), sel_(sel), arg_(arg) {}

Ref<NSTimer> NSTimer::scheduledTimer(double interval, bool repeats, Block block) {
  LP_ASSERT(block, "NSTimer: a timer needs a block");
  Ref<NSTimer> timer = Ref<NSTimer>::adopt(new NSTimer(interval, repeats, std::move(block)));
  timer->fireTime_ = lp::monotonicSeconds() + timer->interval_;
  NSRunLoop::mainRunLoop()->addTimer(timer);
  return timer;
}

void NSTimer::invalidate() {
  valid_.store(false, std::memory_order_release);
  NSRunLoop::mainRunLoop()->removeTimer(this);
}

double NSTimer::fireDate() const {
  std::lock_guard<std::mutex> hold(NSRunLoop::mainRunLoop()->lock_);
  return fireTime_;
}

void NSTimer::fire() {
  lp::AutoreleaseScope scope;
  if (sel_) {
    lp::rt::msgSendWithObject(target_.get(), sel_, arg_.get());
  } else {
    block_(this);
  }
}
