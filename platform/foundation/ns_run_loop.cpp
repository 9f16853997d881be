#include "platform/foundation/ns_run_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_thread.h"
#include "platform/foundation/ns_timer.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSRunLoop, NSObject)

lp::RunLoopEventSource::~RunLoopEventSource() = default;

// A poster blocked until the main thread has run its perform.
struct NSRunLoop::PerformWaiter {
  std::mutex lock;
  std::condition_variable doneCondition;
  bool done = false;

  void signal() {
    // Notify under the lock: the waiter's frame, which holds this object,
    // may end as soon as it sees done.
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    doneCondition.notify_one();
  }
};

namespace {

void reportEscapedException(const char* what, SEL sel, const lp::Exception& e) {
  std::fprintf(stderr, "NSRunLoop: an exception escaped %s%s%s: %s\n", what, sel ? " of " : "",
               sel ? sel_getName(sel) : "", e.what());
}

}  // namespace

NSRunLoop* NSRunLoop::mainRunLoop() {
  // Never freed: other threads may still post while the process exits.
  static NSRunLoop* const loop = new NSRunLoop();
  return loop;
}

void NSRunLoop::run() {
  LP_ASSERT(NSThread::isMainThread(), "NSRunLoop: the main run loop runs on the main thread only");
  while (!stopRequested_.exchange(false, std::memory_order_acq_rel)) runOnce(-1);
}

void NSRunLoop::stop() {
  stopRequested_.store(true, std::memory_order_release);
  std::unique_lock<std::mutex> hold(lock_);
  wake(hold);
}

void NSRunLoop::setEventSource(lp::RunLoopEventSource* source) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    source_ = source;
  }
  // A poster that took the old source wakes it after letting go of the
  // lock: once this returns, none is still doing so, and the old source
  // may go away.
  while (wakesInFlight_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

lp::RunLoopEventSource* NSRunLoop::eventSource() const {
  std::lock_guard<std::mutex> hold(lock_);
  return source_;
}

void NSRunLoop::wake(std::unique_lock<std::mutex>& hold) {
  lp::RunLoopEventSource* source = source_;
  if (!source) {
    wakePending_ = true;
    wakeCondition_.notify_one();
    return;
  }
  // The source is woken outside the lock: its wake may be a system call,
  // and a main thread it woke at once would otherwise find the lock still
  // held and sleep again on it. setEventSource waits for wakes in flight,
  // so that none reaches a source that is going away.
  wakesInFlight_.fetch_add(1, std::memory_order_relaxed);
  hold.unlock();
  source->wake();
  wakesInFlight_.fetch_sub(1, std::memory_order_release);
}

void NSRunLoop::push(Perform perform) {
  std::unique_lock<std::mutex> hold(lock_);
  incoming_.push_back(std::move(perform));
  wake(hold);
}

void NSRunLoop::enqueuePerform(NSObject* target, SEL sel, NSObject* arg, BOOL waitUntilDone) {
  LP_ASSERT(target && sel, "NSRunLoop: a perform needs a target and a selector");
  if (!waitUntilDone) {
    push(Perform{Ref<NSObject>(target), sel, Ref<NSObject>(arg), nullptr});
    return;
  }
  LP_ASSERT(!NSThread::isMainThread(),
            "NSRunLoop: the main thread cannot wait for its own queue; perform the message at once");
  PerformWaiter waiter;
  push(Perform{Ref<NSObject>(target), sel, Ref<NSObject>(arg), &waiter});
  std::unique_lock<std::mutex> hold(waiter.lock);
  waiter.doneCondition.wait(hold, [&] { return waiter.done; });
}

void NSRunLoop::schedulePerform(NSObject* target, SEL sel, NSObject* arg, double delaySeconds) {
  LP_ASSERT(target && sel, "NSRunLoop: a delayed perform needs a target and a selector");
  Ref<NSTimer> timer = Ref<NSTimer>::adopt(new NSTimer(target, sel, arg));
  timer->fireTime_ = lp::monotonicSeconds() + std::max(0.0, delaySeconds);
  addTimer(timer);
}

void NSRunLoop::cancelPerformRequests(NSObject* target, SEL sel, NSObject* arg) {
  if (!target) return;
  // Pick the candidates under the lock and compare arguments outside it: an
  // isEqual may run code of its own.
  std::vector<Ref<NSTimer>> candidates;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [key, timer] : timers_) {
      if (timer->target_.get() == target && (!sel || timer->sel_ == sel)) candidates.push_back(timer);
    }
  }
  for (const Ref<NSTimer>& timer : candidates) {
    const NSObject* theirs = timer->arg_.get();
    const bool sameArg = !sel || (!theirs && !arg) || (theirs && arg && theirs->isEqual(arg));
    if (sameArg) timer->invalidate();
  }
  // The last references go here, outside the lock.
}

void NSRunLoop::addTimer(NSTimer* timer) {
  std::unique_lock<std::mutex> hold(lock_);
  timer->seq_ = nextTimerSeq_++;
  timer->scheduled_ = true;
  timers_.emplace(TimerKey{timer->fireTime_, timer->seq_}, Ref<NSTimer>(timer));
  // The loop may be waiting for a later deadline, or without limit.
  wake(hold);
}

void NSRunLoop::removeTimer(NSTimer* timer) {
  Ref<NSTimer> last;  // released after the lock, in case it is the last reference
  std::lock_guard<std::mutex> hold(lock_);
  if (!timer->scheduled_) return;
  timer->scheduled_ = false;
  auto it = timers_.find(TimerKey{timer->fireTime_, timer->seq_});
  if (it != timers_.end()) {
    last = std::move(it->second);
    timers_.erase(it);
  }
}

lp::RunLoopEventSource* NSRunLoop::waitForWork(double maxWaitSeconds) {
  std::unique_lock<std::mutex> hold(lock_);
  double timeoutSeconds = maxWaitSeconds;
  if (!incoming_.empty() || drainNext_ < draining_.size()) {
    timeoutSeconds = 0;
  } else if (!timers_.empty()) {
    const double untilDeadline = std::max(0.0, timers_.begin()->first.fireTime - lp::monotonicSeconds());
    timeoutSeconds = maxWaitSeconds < 0 ? untilDeadline : std::min(maxWaitSeconds, untilDeadline);
  }
  if (lp::RunLoopEventSource* source = source_) {
    // The source wakes on its own for posts from now on; our lock must not
    // be held while it waits. Only the main thread installs a source, so
    // the one it waited on is the one whose events it dispatches.
    hold.unlock();
    source->waitForEvents(timeoutSeconds);
    return source;
  }
  auto ready = [&] { return wakePending_ || !incoming_.empty(); };
  if (timeoutSeconds < 0) {
    wakeCondition_.wait(hold, ready);
  } else if (timeoutSeconds > 0) {
    wakeCondition_.wait_for(hold, std::chrono::duration<double>(timeoutSeconds), ready);
  }
  wakePending_ = false;
  return nullptr;
}

void NSRunLoop::runOnce(double maxWaitSeconds) {
  LP_ASSERT(NSThread::isMainThread(), "NSRunLoop: the main run loop runs on the main thread only");
  // What the event handlers autorelease goes when this turn ends.
  lp::AutoreleaseScope turn;
  if (lp::RunLoopEventSource* source = waitForWork(maxWaitSeconds)) source->dispatchEvents();
  runPerforms();
  fireTimers();
}

void NSRunLoop::runPerforms() {
  // Only what was queued when the drain began: a perform that queues
  // another one leaves it for the next turn rather than holding this one.
  if (drainNext_ == draining_.size()) {
    draining_.clear();
    drainNext_ = 0;
    std::lock_guard<std::mutex> hold(lock_);
    draining_.swap(incoming_);
  }
  while (drainNext_ < draining_.size()) {
    // Moved out before it runs: a nested turn may clear the batch.
    Perform perform = std::move(draining_[drainNext_++]);
    // The poster goes on however the perform ends.
    struct Signal {
      PerformWaiter* waiter;
      ~Signal() {
        if (waiter) waiter->signal();
      }
    } signal{perform.waiter};
    try {
      lp::AutoreleaseScope scope;
      lp::rt::msgSendWithObject(perform.target.get(), perform.sel, perform.arg.get());
    } catch (const lp::Exception& e) {
      reportEscapedException("a perform", perform.sel, e);
    }
    // Target and argument go before the poster is let go.
    perform.target = nullptr;
    perform.arg = nullptr;
  }
}

void NSRunLoop::fireTimers() {
  const double now = lp::monotonicSeconds();
  std::vector<Ref<NSTimer>> due;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = timers_.begin(); it != timers_.end() && it->first.fireTime <= now; ++it) due.push_back(it->second);
  }
  for (Ref<NSTimer>& timer : due) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Invalidated or cancelled by an earlier timer of this turn.
      if (!timer->scheduled_) continue;
      auto node = timers_.extract(TimerKey{timer->fireTime_, timer->seq_});
      if (timer->repeats_) {
        // Keep the schedule: the next tick after now on the grid that the
        // first deadline started, skipping the ticks that were missed.
        const double interval = timer->interval_;
        double next = timer->fireTime_ + interval;
        if (next <= now) next = timer->fireTime_ + interval * (std::floor((now - timer->fireTime_) / interval) + 1);
        if (next <= now) next += interval;
        timer->fireTime_ = next;
        node.key() = TimerKey{next, timer->seq_};
        timers_.insert(std::move(node));
      } else {
        timer->scheduled_ = false;
        // node drops the loop's reference here; `due` still holds one.
      }
    }
    try {
      timer->fire();
    } catch (const lp::Exception& e) {
      reportEscapedException(timer->sel_ ? "a delayed perform" : "a timer", timer->sel_, e);
    }
    if (!timer->repeats_) timer->valid_.store(false, std::memory_order_release);
    // A one-shot timer, and with it a delayed perform's target and argument,
    // goes now rather than at the end of the turn.
    timer = nullptr;
  }
}
