#include "platform/foundation/ns_run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_notification.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/ns_thread.h"
#include "platform/foundation/ns_timer.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

namespace {

// Counts its live instances, to see when references are let go.
class Tracked : public NSObject {
  LP_OBJC_CLASS(Tracked)
 public:
  Tracked() { ++alive; }
  ~Tracked() override { --alive; }
  static inline std::atomic<int> alive{0};
};

// The target of performs. Performs run on the main thread, so `seen` needs
// no lock there; offMain counts the ones that ran elsewhere.
class PerformProbe : public NSObject {
  LP_OBJC_CLASS(PerformProbe)
 public:
  void record(NSObject* arg) {
    seen.push_back(lp::intValue(arg));
    if (!NSThread::isMainThread()) ++offMain;
  }
  void explode(NSObject*) { NSException::raise("ProbeException", "boom"); }
  void stopLoop(NSObject*) { NSRunLoop::mainRunLoop()->stop(); }
  // Queues itself again, twice, without waiting.
  void repost(NSObject* arg) {
    seen.push_back(-1);
    if (seen.size() < 3) lp::performSelectorOnMainThread(this, LP_SEL("repost:"), arg, NO);
  }
  void autoreleaseOne(NSObject*) {
    (new Tracked())->autorelease();
    aliveInside = Tracked::alive;
  }
  void noted(NSNotification*) { ++notes; }
  // Turns the loop from inside a perform, as a modal loop would.
  void nest(NSObject*) {
    seen.push_back(-2);
    NSRunLoop::mainRunLoop()->runOnce(0);
    seen.push_back(-3);
  }

  std::vector<int> seen;
  int offMain = 0;
  int aliveInside = -1;
  std::atomic<int> notes{0};
};

}  // namespace

LP_DEFINE_CLASS(Tracked, NSObject)
LP_DEFINE_CLASS(PerformProbe, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "record:", lp::rt::impOf<&PerformProbe::record>(), "v@:@");
  lp::rt::addInstanceMethod(cls, "other:", lp::rt::impOf<&PerformProbe::record>(), "v@:@");
  lp::rt::addInstanceMethod(cls, "explode:", lp::rt::impOf<&PerformProbe::explode>(), "v@:@");
  lp::rt::addInstanceMethod(cls, "stopLoop:", lp::rt::impOf<&PerformProbe::stopLoop>(), "v@:@");
  lp::rt::addInstanceMethod(cls, "repost:", lp::rt::impOf<&PerformProbe::repost>(), "v@:@");
  lp::rt::addInstanceMethod(cls, "autoreleaseOne:", lp::rt::impOf<&PerformProbe::autoreleaseOne>(), "v@:@");
  lp::rt::addInstanceMethod(cls, "nest:", lp::rt::impOf<&PerformProbe::nest>(), "v@:@");
  lp::rt::addInstanceMethod(cls, "noted:", lp::rt::impOf<&PerformProbe::noted>(), "v@:@");
})

namespace {

SEL record() { return LP_SEL("record:"); }
Ref<NSNumber> num(int v) { return NSNumber::numberWithInt(v); }
std::vector<int> upTo(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// A window system's event pump that never blocks and records what the loop
// asks of it.
class FakeEventSource final : public lp::RunLoopEventSource {
 public:
  void waitForEvents(double timeoutSeconds) override { waits.push_back(timeoutSeconds); }
  void wake() override { ++wakes; }
  void dispatchEvents() override {
    ++dispatches;
    if (onDispatch) onDispatch();
  }
  std::vector<double> waits;
  std::atomic<int> wakes{0};
  int dispatches = 0;
  std::function<void()> onDispatch;
};

// Every test runs on the driven clock, starting from an empty queue.
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lp::setRunLoopClockForTesting([this] { return now.load(); });
    loop->runOnce(0);
  }
  void TearDown() override {
    loop->runOnce(0);
    lp::setRunLoopClockForTesting({});
  }
  void advance(double seconds) { now = now + seconds; }

  std::atomic<double> now{1000.0};
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
};

TEST(NSThreadTest, TheMainThreadIsTheInitialOneWhoeverAsks) {
  NSThread* main = NSThread::mainThread();
  EXPECT_EQ(NSThread::currentThread(), main);
  EXPECT_TRUE(NSThread::isMainThread());
  EXPECT_TRUE(main->isMain());

  NSThread* mainSeenFromThere = nullptr;
  Ref<NSThread> there;
  bool thereIsMain = true;
  bool sameObjectTwice = false;
  std::thread other([&] {
    mainSeenFromThere = NSThread::mainThread();
    there = NSThread::currentThread();
    sameObjectTwice = NSThread::currentThread() == there.get();
    thereIsMain = NSThread::isMainThread();
  });
  other.join();
  EXPECT_EQ(mainSeenFromThere, main);
  EXPECT_NE(there.get(), main);
  EXPECT_TRUE(sameObjectTwice);
  EXPECT_FALSE(thereIsMain);
  EXPECT_FALSE(there->isMain());
}

TEST_F(RunLoopTest, PerformsPostedFromAThreadRunInOrderOnTheMainThreadNeverMerged) {
  auto probe = makeRef<PerformProbe>();
  auto lastArg = makeRef<Tracked>();
  Tracked* argWatch = lastArg.get();
  std::thread poster([&, arg = std::move(lastArg)]() mutable {
    for (int i = 0; i < 1000; ++i) lp::performSelectorOnMainThread(probe, record(), num(i), NO);
    lp::performSelectorOnMainThread(probe, LP_SEL("other:"), arg, NO);
    arg = nullptr;  // the queue's reference is now the only one
  });
  // The main thread is busy elsewhere: the poster finishes without it, so
  // posting never waited for the main thread.
  poster.join();
  EXPECT_TRUE(probe->seen.empty());
  EXPECT_EQ(Tracked::alive, 1);
  EXPECT_EQ(argWatch->retainCount(), 1u);

  loop->runOnce(0);
  std::vector<int> expected = upTo(1000);
  expected.push_back(0);  // the Tracked argument reads as 0
  EXPECT_EQ(probe->seen, expected);
  EXPECT_EQ(probe->offMain, 0);
  EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(RunLoopTest, WaitingOnTheMainThreadRunsAtOnceAheadOfTheQueueInItsOwnPool) {
  auto probe = makeRef<PerformProbe>();
  lp::performSelectorOnMainThread(probe, record(), num(1), NO);
  lp::performSelectorOnMainThread(probe, record(), num(2), YES);
  EXPECT_EQ(probe->seen, (std::vector<int>{2}));
  lp::performSelectorOnThread(probe, record(), NSThread::mainThread(), num(3), YES);
  EXPECT_EQ(probe->seen, (std::vector<int>{2, 3}));
  lp::performSelectorOnMainThread(probe, LP_SEL("autoreleaseOne:"), nullptr, YES);
  EXPECT_EQ(probe->aliveInside, 1);
  EXPECT_EQ(Tracked::alive, 0);
  loop->runOnce(0);
  EXPECT_EQ(probe->seen, (std::vector<int>{2, 3, 1}));

  // Another thread waiting on itself runs the message at once as well.
  auto elsewhere = makeRef<PerformProbe>();
  std::thread other([&] { lp::performSelectorOnThread(elsewhere, record(), NSThread::currentThread(), num(4), YES); });
  other.join();
  EXPECT_EQ(elsewhere->seen, (std::vector<int>{4}));
  EXPECT_EQ(elsewhere->offMain, 1);
}

TEST_F(RunLoopTest, WaitingFromAnotherThreadReturnsOnlyAfterTheMainThreadRanIt) {
  auto probe = makeRef<PerformProbe>();
  std::vector<int> seenAtReturn;
  std::thread poster([&] {
    lp::performSelectorOnMainThread(probe, record(), num(7), YES);
    // The wait's hand-over orders the main thread's write before this read.
    seenAtReturn = probe->seen;
  });
  while (probe->seen.empty()) loop->runOnce(10.0);
  poster.join();
  EXPECT_EQ(seenAtReturn, (std::vector<int>{7}));
  EXPECT_EQ(probe->offMain, 0);
}

TEST_F(RunLoopTest, AnEscapingExceptionIsReportedOnOneLineAndTheLoopGoesOn) {
  auto probe = makeRef<PerformProbe>();
  lp::performSelectorOnMainThread(probe, LP_SEL("explode:"), nullptr, NO);
  lp::performSelectorOnMainThread(probe, record(), num(1), NO);
  auto failing = NSTimer::scheduledTimer(1.0, false, [](NSTimer*) { NSException::raise("TimerException", "tick"); });
  bool laterTimerFired = false;
  auto later = NSTimer::scheduledTimer(2.0, false, [&](NSTimer*) { laterTimerFired = true; });
  advance(2.0);

  testing::internal::CaptureStderr();
  loop->runOnce(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "NSRunLoop: an exception escaped a perform of explode:: ProbeException: boom\n"
            "NSRunLoop: an exception escaped a timer: TimerException: tick\n");
  EXPECT_EQ(probe->seen, (std::vector<int>{1}));
  EXPECT_TRUE(laterTimerFired);

  // A poster waiting on a perform that raises is let go all the same; it
  // then queues one more, which ends the turns below.
  std::thread poster([&] {
    lp::performSelectorOnMainThread(probe, LP_SEL("explode:"), nullptr, YES);
    lp::performSelectorOnMainThread(probe, record(), num(2), NO);
  });
  testing::internal::CaptureStderr();
  while (probe->seen.size() < 2) loop->runOnce(10.0);
  poster.join();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ProbeException"), std::string::npos);
}

TEST_F(RunLoopTest, APerformQueuedByAPerformWaitsForTheNextTurn) {
  auto probe = makeRef<PerformProbe>();
  lp::performSelectorOnMainThread(probe, LP_SEL("repost:"), nullptr, NO);
  for (std::size_t turn = 1; turn <= 3; ++turn) {
    loop->runOnce(0);
    EXPECT_EQ(probe->seen.size(), turn);
  }
  loop->runOnce(0);
  EXPECT_EQ(probe->seen.size(), 3u);
}

TEST_F(RunLoopTest, ATurnNestedInAPerformGoesOnWithTheSameBatchInOrder) {
  auto probe = makeRef<PerformProbe>();
  lp::performSelectorOnMainThread(probe, LP_SEL("nest:"), nullptr, NO);
  lp::performSelectorOnMainThread(probe, record(), num(1), NO);
  lp::performSelectorOnMainThread(probe, record(), num(2), NO);
  loop->runOnce(0);
  EXPECT_EQ(probe->seen, (std::vector<int>{-2, 1, 2, -3}));
}

TEST_F(RunLoopTest, TheEventSourceIsWaitedOnWokenAndDispatchedEveryTurn) {
  FakeEventSource source;
  loop->setEventSource(&source);
  // Objects that event handlers autorelease go with their turn.
  int aliveDuringDispatch = -1;
  source.onDispatch = [&] {
    (new Tracked())->autorelease();
    aliveDuringDispatch = Tracked::alive;
  };

  struct Case {
    const char* what;
    double maxWait;
    double expectedWait;
  };
  const Case idle[] = {{"poll", 0, 0}, {"bounded", 0.25, 0.25}, {"unbounded", -1, -1}};
  for (const Case& c : idle) {
    SCOPED_TRACE(c.what);
    loop->runOnce(c.maxWait);
    EXPECT_DOUBLE_EQ(source.waits.back(), c.expectedWait);
  }
  EXPECT_EQ(source.dispatches, 3);
  EXPECT_EQ(aliveDuringDispatch, 1);
  EXPECT_EQ(Tracked::alive, 0);
  source.onDispatch = nullptr;

  // A timer bounds the wait by its deadline.
  const int wakesBefore = source.wakes;
  auto timer = NSTimer::scheduledTimer(2.0, false, [](NSTimer*) {});
  EXPECT_GT(source.wakes, wakesBefore);
  const Case withTimer[] = {{"longer than the deadline", 5, 2}, {"unbounded", -1, 2}, {"shorter", 0.5, 0.5}};
  for (const Case& c : withTimer) {
    SCOPED_TRACE(c.what);
    loop->runOnce(c.maxWait);
    EXPECT_DOUBLE_EQ(source.waits.back(), c.expectedWait);
  }
  timer->invalidate();

  // A post from another thread wakes the source; a queued perform means no wait.
  auto probe = makeRef<PerformProbe>();
  const int wakesBeforePost = source.wakes;
  std::thread([&] { lp::performSelectorOnMainThread(probe, record(), num(5), NO); }).join();
  EXPECT_GT(source.wakes, wakesBeforePost);
  loop->runOnce(-1);
  EXPECT_DOUBLE_EQ(source.waits.back(), 0);
  EXPECT_EQ(probe->seen, (std::vector<int>{5}));

  const int wakesBeforeStop = source.wakes;
  loop->stop();
  EXPECT_GT(source.wakes, wakesBeforeStop);
  loop->run();  // returns at once: the stop came first
  loop->setEventSource(nullptr);
}

TEST_F(RunLoopTest, ASourceIsWokenWithoutTheQueuesLockAndOutlivesNoWakeInFlight) {
  // The wake runs outside the queue's lock, and removing the source waits
  // for a wake that is still running; a source freed meanwhile would be
  // woken after it is gone.
  class SlowWakeSource final : public lp::RunLoopEventSource {
   public:
    void waitForEvents(double) override {}
    // The first wake takes until the test lets it end.
    void wake() override {
      if (calls.fetch_add(1) != 0) return;
      began = true;
      while (!release) std::this_thread::yield();
      ended = true;
    }
    void dispatchEvents() override {}
    std::atomic<int> calls{0};
    std::atomic<bool> began{false}, release{false}, ended{false};
  } source;
  loop->setEventSource(&source);
  auto probe = makeRef<PerformProbe>();
  std::thread poster([&] { lp::performSelectorOnMainThread(probe, record(), num(1), NO); });
  while (!source.began) std::this_thread::yield();
  // Another post goes through while the first poster is still waking.
  std::thread([&] { lp::performSelectorOnMainThread(probe, record(), num(2), NO); }).join();
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    loop->setEventSource(nullptr);
    removed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(removed);
  source.release = true;
  remover.join();
  EXPECT_TRUE(source.ended);
  poster.join();
  loop->runOnce(0);
  EXPECT_EQ(probe->seen, (std::vector<int>{1, 2}));
}

TEST_F(RunLoopTest, RunTurnsUntilStopped) {
  auto probe = makeRef<PerformProbe>();
  lp::performSelectorOnMainThread(probe, LP_SEL("stopLoop:"), nullptr, NO);
  lp::performSelectorOnMainThread(probe, record(), num(1), NO);
  loop->run();
  EXPECT_EQ(probe->seen, (std::vector<int>{1}));

  // From another thread, while run() waits without limit on its own.
  std::thread stopper([&] {
    lp::performSelectorOnMainThread(probe, record(), num(2), YES);
    loop->stop();
  });
  loop->run();
  stopper.join();
  EXPECT_EQ(probe->seen, (std::vector<int>{1, 2}));
}

TEST_F(RunLoopTest, ADelayedPerformFiresOnceWhenDueAndHoldsItsTargetAndArgumentTillThen) {
  auto probe = makeRef<PerformProbe>();
  const auto probeRefs = probe->retainCount();
  {
    auto arg = makeRef<Tracked>();
    lp::performSelectorAfterDelay(probe, LP_SEL("other:"), arg, 1.0);
  }
  EXPECT_EQ(probe->retainCount(), probeRefs + 1);
  advance(0.5);
  loop->runOnce(0);
  EXPECT_TRUE(probe->seen.empty());
  EXPECT_EQ(Tracked::alive, 1);
  advance(0.5);
  loop->runOnce(0);
  EXPECT_EQ(probe->seen, (std::vector<int>{0}));
  EXPECT_EQ(Tracked::alive, 0);
  EXPECT_EQ(probe->retainCount(), probeRefs);
  advance(10);
  loop->runOnce(0);
  EXPECT_EQ(probe->seen.size(), 1u);
}

TEST_F(RunLoopTest, CancellingMatchesTargetSelectorAndAnEqualArgument) {
  auto other = makeRef<PerformProbe>();
  struct Case {
    const char* what;
    const char* scheduledArg;  // nullptr for nil
    bool cancelSameTarget;
    const char* cancelSel;
    const char* cancelArg;
    bool cancelled;
  } cases[] = {
      {"equal argument", "7", true, "record:", "7", true},
      {"both nil", nullptr, true, "record:", nullptr, true},
      {"different argument", "7", true, "record:", "8", false},
      {"nil against an argument", nullptr, true, "record:", "7", false},
      {"argument against nil", "7", true, "record:", nullptr, false},
      {"other selector", "7", true, "other:", "7", false},
      {"other target", "7", false, "record:", "7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto probe = makeRef<PerformProbe>();
    const auto refs = probe->retainCount();
    Ref<NSString> arg = c.scheduledArg ? NSString::create(c.scheduledArg) : nullptr;
    lp::performSelectorAfterDelay(probe, record(), arg, 1.0);
    // A string made afresh: arguments compare with isEqual.
    Ref<NSString> cancelArg = c.cancelArg ? NSString::create(c.cancelArg) : nullptr;
    lp::cancelPreviousPerformRequests(c.cancelSameTarget ? probe.get() : other.get(), sel_registerName(c.cancelSel),
                                      cancelArg);
    if (c.cancelled) {
      EXPECT_EQ(probe->retainCount(), refs);
    }
    advance(2.0);
    loop->runOnce(0);
    EXPECT_EQ(probe->seen.size(), c.cancelled ? 0u : 1u);
  }

  auto probe = makeRef<PerformProbe>();
  lp::performSelectorAfterDelay(probe, record(), num(1), 1.0);
  lp::performSelectorAfterDelay(probe, LP_SEL("other:"), nullptr, 1.0);
  lp::cancelPreviousPerformRequests(probe);
  advance(2.0);
  loop->runOnce(0);
  EXPECT_TRUE(probe->seen.empty());
}

TEST_F(RunLoopTest, TimersFireInDeadlineOrderThenScheduleOrder) {
  std::vector<std::string> fired;
  auto make = [&](const char* name, double interval) {
    return NSTimer::scheduledTimer(interval, false, [&fired, name](NSTimer*) { fired.push_back(name); });
  };
  std::vector<Ref<NSTimer>> timers = {make("c", 3), make("a", 1), make("b1", 2), make("b2", 2)};
  advance(1.5);
  loop->runOnce(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"a"}));
  advance(5);
  loop->runOnce(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b1", "b2", "c"}));
  for (const auto& t : timers) EXPECT_FALSE(t->isValid());
}

TEST_F(RunLoopTest, ARepeatingTimerKeepsItsScheduleAndSkipsMissedTicks) {
  const double start = now;
  int ticks = 0;
  auto timer = NSTimer::scheduledTimer(1.0, true, [&](NSTimer*) { ++ticks; });
  struct Step {
    double at;  // seconds after start
    int ticks;
    double nextFire;
  } steps[] = {
      {0.9, 0, 1}, {1.0, 1, 2}, {2.3, 2, 3},  // late by 0.3: the next tick stays on the grid
      {5.5, 3, 6},                            // three deadlines passed: one firing
      {6.0, 4, 7},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    now = start + s.at;
    loop->runOnce(0);
    EXPECT_EQ(ticks, s.ticks);
    EXPECT_DOUBLE_EQ(timer->fireDate(), start + s.nextFire);
  }
  EXPECT_TRUE(timer->isValid());

  // Invalidated from inside its own block, it fires no more.
  auto selfStopping = NSTimer::scheduledTimer(1.0, true, [&](NSTimer* t) {
    if (++ticks == 6) t->invalidate();
  });
  timer->invalidate();
  for (int i = 0; i < 4; ++i) {
    advance(1.0);
    loop->runOnce(0);
  }
  EXPECT_EQ(ticks, 6);
  EXPECT_FALSE(selfStopping->isValid());
}

TEST_F(RunLoopTest, APerformForAThreadWithoutARunLoopIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto probe = makeRef<PerformProbe>();
  Ref<NSThread> other;
  std::thread([&] { other = NSThread::currentThread(); }).join();
  EXPECT_DEATH(lp::performSelectorOnThread(probe, record(), other, nullptr, NO), "has no run loop");
  EXPECT_DEATH(lp::performSelectorOnThread(probe, record(), other, nullptr, YES), "has no run loop");
}

// Many threads at once: performs with and without waiting, delayed performs
// scheduled and cancelled, and notification observers coming and going,
// while the main thread turns the loop. Meant for the thread sanitizer too.
TEST_F(RunLoopTest, StressPostersTimersAndObserversTogether) {
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 500;
  constexpr int kNotifiers = 2;
  constexpr int kRounds = 200;
  constexpr int kThreads = kPosters + kNotifiers + 1;

  auto done = makeRef<PerformProbe>();
  std::vector<Ref<PerformProbe>> posterProbes;
  for (int p = 0; p < kPosters; ++p) posterProbes.push_back(makeRef<PerformProbe>());
  auto delayed = makeRef<PerformProbe>();
  auto neverRun = makeRef<PerformProbe>();
  std::vector<Ref<PerformProbe>> observers;
  for (int n = 0; n < kNotifiers; ++n) observers.push_back(makeRef<PerformProbe>());
  std::atomic<int> timerTicks{0};

  std::vector<std::thread> threads;
  for (int p = 0; p < kPosters; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        lp::performSelectorOnMainThread(posterProbes[p], record(), num(i), i % 50 == 49 ? YES : NO);
      }
      lp::performSelectorOnMainThread(done, record(), nullptr, NO);
    });
  }
  for (int n = 0; n < kNotifiers; ++n) {
    threads.emplace_back([&, n] {
      NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
      auto sender = makeRef<NSObject>();
      for (int i = 0; i < kRounds; ++i) {
        center->addObserver(observers[n], LP_SEL("noted:"), LP_STR("Stress"), sender);
        center->postNotificationName(LP_STR("Stress"), sender);
        center->removeObserver(observers[n]);
        center->postNotificationName(LP_STR("Stress"), sender);  // nobody listens any more
      }
      lp::performSelectorOnMainThread(done, record(), nullptr, NO);
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Due at once: they fire in the order scheduled.
      lp::performSelectorAfterDelay(delayed, record(), num(i), 0);
      // Far off: cancelled long before they are due.
      lp::performSelectorAfterDelay(neverRun, record(), num(i), 1000);
      lp::cancelPreviousPerformRequests(neverRun, record(), num(i));
      NSTimer::scheduledTimer(1000, true, [&](NSTimer*) { ++timerTicks; })->invalidate();
    }
    lp::performSelectorOnMainThread(done, record(), nullptr, NO);
  });

  // Each thread's last perform comes after everything else it queued.
  while (done->seen.size() < kThreads) loop->runOnce(10.0);
  for (auto& t : threads) t.join();

  for (int p = 0; p < kPosters; ++p) EXPECT_EQ(posterProbes[p]->seen, upTo(kPerPoster)) << "poster " << p;
  EXPECT_EQ(delayed->seen, upTo(kRounds));
  EXPECT_TRUE(neverRun->seen.empty());
  EXPECT_EQ(neverRun->retainCount(), 1u);
  for (int n = 0; n < kNotifiers; ++n) EXPECT_EQ(observers[n]->notes, kRounds) << "notifier " << n;
  advance(5000);
  loop->runOnce(0);
  EXPECT_EQ(timerTicks, 0);
}

}  // namespace
