// NSRunLoop: the main thread's loop. It owns a queue of performs (messages
// other code asked the main thread to run, see ns_perform.h) and the timers
// (ns_timer.h), and it waits on the window system's events through an
// lp::RunLoopEventSource, which the window system installs at start-up.
// Without a source the loop waits on a condition variable of its own, so
// tests and a program without windows work the same way.
//
// What a caller may rely on:
// - Performs run in the order they were queued, each once; a queue that
//   grows while the main thread is busy is drained in order, never merged.
// - Timers fire on the main thread in the order of their deadlines.
// - Every perform and every timer's firing runs in an autorelease scope of
//   its own, and each turn of the loop drains one more, so objects that
//   event handlers autorelease are freed turn by turn.
// - An lp::Exception that escapes a perform or a timer is reported on one
//   line of stderr and the loop goes on.
//
// Only the main thread has a run loop here; the loop runs on it alone.
#pragma once

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/runtime/ns_object.h"

class NSTimer;

namespace lp {

// The window system's event pump, seen from the run loop.
class RunLoopEventSource {
 public:
  virtual ~RunLoopEventSource();
  // Main thread. Blocks until events are ready, wake() was called, or the
  // timeout passed; a timeout below 0 waits without limit, 0 only polls. A
  // wake() made before this call (since the last wait returned) must make
  // it return at once: a wake is never lost.
  virtual void waitForEvents(double timeoutSeconds) = 0;
  // Any thread; never blocks. Ends the current or the next waitForEvents.
  virtual void wake() = 0;
  // Main thread: handles every event that has arrived, then returns.
  virtual void dispatchEvents() = 0;
};

}  // namespace lp

class NSRunLoop final : public NSObject {
  LP_OBJC_CLASS(NSRunLoop)
 public:
  // The main thread's run loop; it lives for the whole process.
  static NSRunLoop* mainRunLoop();

  // Main thread. Turns the loop until stop() is called. A stop() made while
  // the loop was not running makes the next run() return at once.
  void run();
  // Main thread. One turn of the loop: waits at most maxWaitSeconds (below
  // 0: without limit; 0: not at all) for events, performs or a timer's
  // deadline, returning early as soon as one of them is there, dispatches
  // the events, runs the performs that are queued and fires the timers that
  // are due, then returns.
  void runOnce(double maxWaitSeconds);
  // Any thread: ends run() after its current turn.
  void stop();

  // Main thread, at start-up before other threads post: the window system's
  // event pump, or nullptr to wait on the loop's own condition variable.
  // The source must outlive its installation.
  void setEventSource(lp::RunLoopEventSource* source);
  lp::RunLoopEventSource* eventSource() const;

  // Any thread. Queues target's sel with arg (both retained until it ran).
  // With waitUntilDone the caller blocks until the main thread has run it;
  // the main thread itself must not wait on its own queue (ns_perform.h
  // runs such a perform at once instead). Without waiting the caller holds
  // the queue's lock only for the push.
  void enqueuePerform(NSObject* target, SEL sel, NSObject* arg, BOOL waitUntilDone);
  // Any thread. Sends sel with arg to target from a one-shot timer after
  // delaySeconds (0 for a negative delay); both are retained until then.
  void schedulePerform(NSObject* target, SEL sel, NSObject* arg, double delaySeconds);
  // Any thread. Cancels the scheduled performs that have not run yet whose
  // target is target (the same object), whose selector is sel, and whose
  // argument isEqual arg or is nil like arg. A nullptr sel cancels every
  // delayed perform of target, whatever its selector and argument.
  void cancelPerformRequests(NSObject* target, SEL sel, NSObject* arg);

  NSRunLoop() = default;

 private:
  friend class NSTimer;

  struct PerformWaiter;
  struct Perform {
    Ref<NSObject> target;
    SEL sel = nullptr;
    Ref<NSObject> arg;
    PerformWaiter* waiter = nullptr;  // the blocked poster, or nullptr
  };
  struct TimerKey {
    double fireTime;
    std::uint64_t seq;  // schedule order breaks ties between equal deadlines
    auto operator<=>(const TimerKey&) const = default;
  };

  void addTimer(NSTimer* timer);
  void removeTimer(NSTimer* timer);
  void push(Perform perform);
  // Wakes the loop's wait; called with hold holding lock_, which it may
  // let go of.
  void wake(std::unique_lock<std::mutex>& hold);
  // Waits as runOnce does and returns the event source to dispatch, under
  // one taking of the lock.
  lp::RunLoopEventSource* waitForWork(double maxWaitSeconds);
  void runPerforms();
  void fireTimers();

  // lock_ guards everything below it.
  mutable std::mutex lock_;
  std::condition_variable wakeCondition_;
  bool wakePending_ = false;  // a wake for the condition-variable wait
  lp::RunLoopEventSource* source_ = nullptr;
  // Posters append here; the main thread takes the whole batch at the start
  // of a drain. The two vectors trade places and keep their capacity, so a
  // steady stream of posts (one a frame) allocates nothing.
  std::vector<Perform> incoming_;
  std::map<TimerKey, Ref<NSTimer>> timers_;
  std::uint64_t nextTimerSeq_ = 0;

  // Main thread only: the batch being drained, and the next one to run. A
  // turn nested in a perform goes on with the same batch, keeping order.
  std::vector<Perform> draining_;
  std::size_t drainNext_ = 0;

  std::atomic<bool> stopRequested_{false};
  // Posters waking a source they took under lock_, after letting go of it.
  std::atomic<int> wakesInFlight_{0};
};
