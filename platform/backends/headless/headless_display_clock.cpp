#include "platform/backends/headless/headless_display_clock.h"

#include "platform/backends/headless/headless_backend.h"
#include "platform/graphics/cg_display.h"
#include "platform/graphics/display_services.h"
#include "platform/runtime/lp_assert.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>

namespace lp::headless {
namespace {

constexpr std::uint64_t kStartTime = 1000000000;
constexpr std::uint64_t kDefaultPeriod = 16666667;
constexpr auto kCallbackLimit = std::chrono::seconds(10);

// Set on a thread once it has waited on a pacer: a link's thread.
thread_local bool onLinkThread = false;

class HeadlessClock;

class HeadlessPacer final : public DisplayPacer {
 public:
  explicit HeadlessPacer(HeadlessClock& clock);
  ~HeadlessPacer() override;
  bool waitUntil(std::uint64_t deadlineNanos) override;
  void interrupt() override;
  void finish() override;

  // Guarded by the clock's mutex.
  bool waiting = false;
  bool interrupted = false;
  bool finished = false;
  std::uint64_t deadline = 0;

 private:
  HeadlessClock& clock_;
};

class HeadlessClock final : public DisplayClock {
 public:
  std::uint64_t hostTimeNanos() override {
    std::lock_guard lock(mutex);
    return now;
  }

  std::uint64_t refreshPeriodNanos(CGDirectDisplayID display) override {
    for (const DisplayInfo& info : displayServices().displays()) {
      if (info.id == display && info.refreshRate > 0) {
        return static_cast<std::uint64_t>(std::llround(1e9 / info.refreshRate));
      }
    }
    return 0;
  }

  std::unique_ptr<DisplayPacer> createPacer() override { return std::make_unique<HeadlessPacer>(*this); }

  // With `mutex` held: whether every pacer is idle. An interrupted pacer
  // is not idle until its thread has finished: its last callback may
  // still be running, and may even start the link again.
  bool settled() const {
    return std::all_of(pacers.begin(), pacers.end(), [this](const HeadlessPacer* pacer) {
      return pacer->finished || (!pacer->interrupted && pacer->waiting && pacer->deadline > now);
    });
  }

  void waitSettled(std::unique_lock<std::mutex>& lock) {
    const bool idle = changed.wait_for(lock, kCallbackLimit, [this] { return settled(); });
    LP_ASSERT(idle, "headless: a display link callback did not return within 10 seconds");
  }

  void step() {
    const std::uint64_t mainPeriod = refreshPeriodNanos(CGMainDisplayID());
    std::unique_lock lock(mutex);
    waitSettled(lock);
    std::uint64_t target = 0;
    for (const HeadlessPacer* pacer : pacers) {
      if (!pacer->interrupted && pacer->waiting && (target == 0 || pacer->deadline < target)) {
        target = pacer->deadline;
      }
    }
    now = target != 0 ? target : now + (mainPeriod != 0 ? mainPeriod : kDefaultPeriod);
    changed.notify_all();
    waitSettled(lock);
  }

  // One mutex and one condition for the time, every pacer's state and
  // the stepper: few threads, and every change matters to all of them.
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t now = kStartTime;   // guarded by mutex
  std::set<HeadlessPacer*> pacers;  // guarded by mutex
};

HeadlessPacer::HeadlessPacer(HeadlessClock& clock) : clock_(clock) {
  std::lock_guard lock(clock_.mutex);
  clock_.pacers.insert(this);
}

HeadlessPacer::~HeadlessPacer() {
  {
    std::lock_guard lock(clock_.mutex);
    clock_.pacers.erase(this);
  }
  clock_.changed.notify_all();
}

bool HeadlessPacer::waitUntil(std::uint64_t deadlineNanos) {
  onLinkThread = true;
  std::unique_lock lock(clock_.mutex);
  waiting = true;
  deadline = deadlineNanos;
  clock_.changed.notify_all();
  clock_.changed.wait(lock, [&] { return interrupted || clock_.now >= deadline; });
  waiting = false;
  const bool reached = !interrupted;
  clock_.changed.notify_all();
  return reached;
}

void HeadlessPacer::interrupt() {
  {
    std::lock_guard lock(clock_.mutex);
    interrupted = true;
  }
  clock_.changed.notify_all();
}

void HeadlessPacer::finish() {
  {
    std::lock_guard lock(clock_.mutex);
    finished = true;
  }
  clock_.changed.notify_all();
}

HeadlessClock* installed = nullptr;

HeadlessClock& clock() {
  requireHeadlessBackend();
  LP_ASSERT(installed != nullptr, "headless: the display clock is not installed");
  return *installed;
}

}  // namespace

std::unique_ptr<DisplayClock> makeHeadlessDisplayClock() {
  auto made = std::make_unique<HeadlessClock>();
  installed = made.get();
  return made;
}

std::uint64_t hostTimeNanos() { return clock().hostTimeNanos(); }

void stepRefreshes(int n) {
  LP_ASSERT(!onLinkThread, "headless: stepRefreshes called from a display link's thread would wait for itself");
  HeadlessClock& c = clock();
  for (int i = 0; i < n; ++i) {
    c.step();
  }
}

void settleLinks() {
  LP_ASSERT(!onLinkThread, "headless: settleLinks called from a display link's thread would wait for itself");
  HeadlessClock& c = clock();
  std::unique_lock lock(c.mutex);
  c.waitSettled(lock);
}

void consumeTime(std::uint64_t nanos) {
  HeadlessClock& c = clock();
  {
    std::lock_guard lock(c.mutex);
    c.now += nanos;
  }
  c.changed.notify_all();
}

}  // namespace lp::headless
