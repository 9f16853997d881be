// The display link over the installed display clock.
//
// Each start makes a Run: a pacer, the grid origin and period, and a thread
// that waits for each grid point, builds the stamps and calls the callback.
// Stopping marks the run stopped, interrupts its pacer and waits until the
// thread says it has ended, so that after stop no callback is in progress.
// A run stopped from inside its own callback cannot be waited for; it is
// kept in `stopping` and the next start's thread, and any later stop, wait
// for it instead.
#include "platform/video/cv_display_link.h"

#include "platform/graphics/cg_display.h"
#include "platform/graphics/cgl_context.h"
#include "platform/graphics/display_services.h"
#include "platform/runtime/lp_assert.h"
#include "platform/video/display_clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The period of a display that reports no rate: 60 Hz, in nanoseconds.
constexpr std::uint64_t kDefaultRefreshPeriod = 16666667;

struct Run {
  CVDisplayLinkRef link = nullptr;
  std::unique_ptr<lp::DisplayPacer> pacer;
  std::uint64_t origin = 0;
  std::uint64_t period = kDefaultRefreshPeriod;
  std::atomic<bool> stopRequested{false};

  // Set by the run's thread as the last thing it does with the link.
  std::mutex endMutex;
  std::condition_variable endSignal;
  bool ended = false;

  bool hasEnded() {
    std::lock_guard lock(endMutex);
    return ended;
  }

  void waitForEnd() {
    std::unique_lock lock(endMutex);
    endSignal.wait(lock, [this] { return ended; });
  }
};

// The run whose callback this thread is inside, to tell a stop from the
// callback apart from one on another thread.
thread_local const Run* callbackRun = nullptr;

CVTimeStamp stampAt(std::uint64_t hostTime, std::uint64_t period) {
  CVTimeStamp stamp{};
  stamp.version = 0;
  stamp.videoTimeScale = kLPVideoTimeScale;
  stamp.videoTime = static_cast<std::int64_t>(hostTime);
  stamp.hostTime = hostTime;
  stamp.rateScalar = 1.0;
  stamp.videoRefreshPeriod = static_cast<std::int64_t>(period);
  stamp.flags = kCVTimeStampVideoTimeValid | kCVTimeStampHostTimeValid | kCVTimeStampVideoRefreshPeriodValid |
                kCVTimeStampRateScalarValid;
  return stamp;
}

}  // namespace

struct CVDisplayLink {
  std::atomic<int> references{1};
  CGDirectDisplayID display = kCGNullDirectDisplay;

  // Serialises start, stop and release against each other. Never held
  // while waiting for a run to end, so that a callback may stop its link.
  std::mutex control;
  std::shared_ptr<Run> run;                    // guarded by control
  std::vector<std::shared_ptr<Run>> stopping;  // guarded by control
  std::atomic<bool> running{false};

  // The callback and its context, read by the run's thread before each call.
  std::mutex callbackMutex;
  CVDisplayLinkOutputCallback callback = nullptr;  // guarded by callbackMutex
  void* userInfo = nullptr;                        // guarded by callbackMutex
};

namespace {

void runLoop(CVDisplayLinkRef link, std::shared_ptr<Run> run, std::vector<std::shared_ptr<Run>> before) {
  // A run that was stopped from its own callback may still be finishing
  // that callback; ours must not overlap it.
  for (const auto& earlier : before) {
    earlier->waitForEnd();
  }
  before.clear();

  lp::DisplayClock& clock = lp::displayClock();
  const std::uint64_t origin = run->origin;
  const std::uint64_t period = run->period;
  std::uint64_t next = 1;  // the grid point waited for
  while (run->pacer->waitUntil(origin + next * period)) {
    if (run->stopRequested.load()) {
      break;
    }
    // Woken late (a busy machine, a long callback before): this is the
    // latest grid point that has passed, not the one waited for.
    const std::uint64_t woke = clock.hostTimeNanos();
    const std::uint64_t reached = std::max(next, (woke - origin) / period);
    const CVTimeStamp now = stampAt(origin + reached * period, period);
    const CVTimeStamp output = stampAt(origin + (reached + 1) * period, period);

    CVDisplayLinkOutputCallback callback;
    void* userInfo;
    {
      std::lock_guard lock(link->callbackMutex);
      callback = link->callback;
      userInfo = link->userInfo;
    }
    if (callback != nullptr) {
      CVOptionFlags flagsOut = 0;
      callbackRun = run.get();
      callback(link, &now, &output, 0, &flagsOut, userInfo);
      callbackRun = nullptr;
    }
    if (run->stopRequested.load()) {
      break;
    }
    // The next grid point still ahead: a callback that overran skips the
    // refreshes it missed instead of running them back to back.
    const std::uint64_t done = clock.hostTimeNanos();
    next = std::max(reached + 1, (done - origin) / period + 1);
  }
  // The link's thread lets go of its context, so the main thread can
  // render with it while the link is stopped.
  CGLSetCurrentContext(nullptr);
  run->pacer->finish();
  {
    std::lock_guard lock(run->endMutex);
    run->ended = true;
  }
  run->endSignal.notify_all();
}

// With link->control held: takes the current run out and interrupts it.
std::shared_ptr<Run> detachRun(CVDisplayLinkRef link) {
  std::shared_ptr<Run> run = std::move(link->run);
  link->run = nullptr;
  link->running = false;
  if (run != nullptr) {
    run->stopRequested = true;
    run->pacer->interrupt();
  }
  return run;
}

void stopAndWait(CVDisplayLinkRef link) {
  std::vector<std::shared_ptr<Run>> waitFor;
  {
    std::lock_guard lock(link->control);
    if (auto run = detachRun(link)) {
      link->stopping.push_back(std::move(run));
    }
    // Keep the runs we cannot wait for (our own, when called from a
    // callback) for whoever comes next; wait for the others.
    std::vector<std::shared_ptr<Run>> keep;
    for (auto& run : link->stopping) {
      (run.get() == callbackRun ? keep : waitFor).push_back(std::move(run));
    }
    link->stopping = std::move(keep);
  }
  for (const auto& run : waitFor) {
    run->waitForEnd();
  }
}

}  // namespace

CVReturn CVDisplayLinkCreateWithCGDisplay(CGDirectDisplayID display, CVDisplayLinkRef* link) {
  if (link == nullptr) {
    return kCVReturnInvalidArgument;
  }
  *link = nullptr;
  const auto displays = lp::displayServices().displays();
  const bool known = std::any_of(displays.begin(), displays.end(),
                                 [display](const lp::DisplayInfo& info) { return info.id == display; });
  if (!known) {
    return kCVReturnInvalidDisplay;
  }
  auto* created = new CVDisplayLink;
  created->display = display;
  *link = created;
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkSetOutputCallback(CVDisplayLinkRef link, CVDisplayLinkOutputCallback callback, void* userInfo) {
  if (link == nullptr) {
    return kCVReturnInvalidArgument;
  }
  std::lock_guard lock(link->callbackMutex);
  link->callback = callback;
  link->userInfo = userInfo;
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkStart(CVDisplayLinkRef link) {
  if (link == nullptr) {
    return kCVReturnInvalidArgument;
  }
  {
    std::lock_guard lock(link->callbackMutex);
    if (link->callback == nullptr) {
      return kCVReturnDisplayLinkCallbacksNotSet;
    }
  }
  std::lock_guard lock(link->control);
  if (link->run != nullptr) {
    return kCVReturnDisplayLinkAlreadyRunning;
  }
  // The caller lets go of its context, so the link's thread can take it.
  CGLSetCurrentContext(nullptr);

  lp::DisplayClock& clock = lp::displayClock();
  auto run = std::make_shared<Run>();
  const std::uint64_t period = clock.refreshPeriodNanos(link->display);
  run->period = period != 0 ? period : kDefaultRefreshPeriod;
  run->pacer = clock.createPacer();
  run->origin = clock.hostTimeNanos();
  run->link = link;
  // Runs stopped from inside their callback stay listed until they have
  // ended, so that a later stop from another thread still waits for them.
  std::erase_if(link->stopping, [](const std::shared_ptr<Run>& old) { return old->hasEnded(); });
  std::thread thread(runLoop, link, run, link->stopping);
  // The run ends by itself once stopped; who stops it waits on its end
  // signal, never on the thread object.
  thread.detach();
  link->run = std::move(run);
  link->running = true;
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkStop(CVDisplayLinkRef link) {
  if (link == nullptr) {
    return kCVReturnInvalidArgument;
  }
  stopAndWait(link);
  return kCVReturnSuccess;
}

bool CVDisplayLinkIsRunning(CVDisplayLinkRef link) { return link != nullptr && link->running.load(); }

CVReturn CVDisplayLinkGetCurrentTime(CVDisplayLinkRef link, CVTimeStamp* outTime) {
  if (link == nullptr || outTime == nullptr) {
    return kCVReturnInvalidArgument;
  }
  std::lock_guard lock(link->control);
  if (link->run == nullptr) {
    return kCVReturnDisplayLinkNotRunning;
  }
  const Run& run = *link->run;
  const std::uint64_t now = std::max(lp::displayClock().hostTimeNanos(), run.origin);
  const std::uint64_t reached = (now - run.origin) / run.period;
  *outTime = stampAt(run.origin + reached * run.period, run.period);
  return kCVReturnSuccess;
}

std::int64_t CVDisplayLinkGetNominalOutputVideoRefreshPeriod(CVDisplayLinkRef link) {
  if (link == nullptr) {
    return 0;
  }
  {
    std::lock_guard lock(link->control);
    if (link->run != nullptr) {
      return static_cast<std::int64_t>(link->run->period);
    }
  }
  const std::uint64_t period = lp::displayClock().refreshPeriodNanos(link->display);
  return static_cast<std::int64_t>(period != 0 ? period : kDefaultRefreshPeriod);
}

CVDisplayLinkRef CVDisplayLinkRetain(CVDisplayLinkRef link) {
  if (link != nullptr) {
    link->references.fetch_add(1, std::memory_order_relaxed);
  }
  return link;
}

void CVDisplayLinkRelease(CVDisplayLinkRef link) {
  if (link == nullptr || link->references.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  LP_ASSERT(callbackRun == nullptr || callbackRun->link != link,
            "a display link released its last reference from inside its own callback");
  stopAndWait(link);
  delete link;
}

std::uint64_t CVGetCurrentHostTime() { return lp::displayClock().hostTimeNanos(); }

double CVGetHostClockFrequency() { return 1e9; }
