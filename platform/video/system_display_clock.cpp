// The system's display clock: CLOCK_MONOTONIC, and refresh periods from the
// rates the display services report.
//
// The link's thread sleeps on a condition variable until its deadline. The
// kernel's default timer slack (50 microseconds) would show as jitter on
// every refresh, so the pacer asks for 1 nanosecond of slack on the thread
// it waits on.
#include "platform/graphics/display_services.h"
#include "platform/video/display_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace lp {
namespace {

std::uint64_t monotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

class SystemPacer final : public DisplayPacer {
 public:
  bool waitUntil(std::uint64_t deadlineNanos) override {
    if (!slackSet_) {
      prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
      slackSet_ = true;
    }
    std::unique_lock lock(mutex_);
    while (!interrupted_) {
      const std::uint64_t now = monotonicNanos();
      if (now >= deadlineNanos) {
        return true;
      }
      // steady_clock is CLOCK_MONOTONIC here, so the wait is absolute
      // on the same axis as the deadline.
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(deadlineNanos - now);
      wake_.wait_until(lock, until);
    }
    return false;
  }

  void interrupt() override {
    {
      std::lock_guard lock(mutex_);
      interrupted_ = true;
    }
    wake_.notify_all();
  }

  void finish() override {}

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;  // guarded by mutex_
  bool slackSet_ = false;     // the waiting thread only
};

class SystemDisplayClock final : public DisplayClock {
 public:
  std::uint64_t hostTimeNanos() override { return monotonicNanos(); }

  std::uint64_t refreshPeriodNanos(CGDirectDisplayID display) override {
    for (const DisplayInfo& info : displayServices().displays()) {
      if (info.id == display && info.refreshRate > 0) {
        return static_cast<std::uint64_t>(std::llround(1e9 / info.refreshRate));
      }
    }
    return 0;
  }

  std::unique_ptr<DisplayPacer> createPacer() override { return std::make_unique<SystemPacer>(); }
};

}  // namespace

std::unique_ptr<DisplayClock> makeSystemDisplayClock() { return std::make_unique<SystemDisplayClock>(); }

}  // namespace lp
