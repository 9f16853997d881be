// Frame pacing of the real-time display link: 600 refreshes at 60 Hz on
// the system clock, idle and with every core kept busy, side by side.
//
// Beside them, the floor the kernel gives: a bare thread sleeping to the
// same absolute deadlines with clock_nanosleep, under the same load, so
// that the link's figures read as a ratio to what any waiter gets on this
// machine at this moment.
//
// Counters (per run):
//   median_interval_ms, p99_interval_ms  time between consecutive callbacks
//   missed_refreshes                      grid points the link skipped
//   p99_late_us, max_late_us              callback start after its grid point
//
// The load is one spinning thread per processor, none of them pinned, nor
// the link: the link shares its core with the load, as on a busy machine.
#include "bench/processors.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/graphics/cg_display.h"
#include "platform/video/cv_display_link.h"
#include "platform/video/display_clock.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kRefreshes = 600;

struct Recording {
  std::vector<std::uint64_t> wokeAt;    // host time of each callback's start
  std::vector<std::uint64_t> gridTime;  // the refresh it was called for
  std::mutex mutex;
  std::condition_variable done;
};

CVReturn record(CVDisplayLinkRef, const CVTimeStamp* now, const CVTimeStamp*, CVOptionFlags, CVOptionFlags*,
                void* context) {
  const std::uint64_t woke = CVGetCurrentHostTime();
  auto& recording = *static_cast<Recording*>(context);
  std::lock_guard lock(recording.mutex);
  if (recording.wokeAt.size() < kRefreshes) {
    recording.wokeAt.push_back(woke);
    recording.gridTime.push_back(now->hostTime);
    if (recording.wokeAt.size() == kRefreshes) {
      recording.done.notify_all();
    }
  }
  return kCVReturnSuccess;
}

void installRealClock() {
  static const bool installed = [] {
    // The headless display list (one display at 60 Hz) with the real
    // clock: the pacing under test is the link's, not a window system's.
    lp::installBackend(lp::headless::makeBackend());
    lp::headless::setDisplays(lp::headless::defaultDisplays());
    lp::setDisplayClock(lp::makeSystemDisplayClock());
    return true;
  }();
  (void)installed;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// Records like the link would, from a bare thread on absolute deadlines.
void bareSleepLoop(Recording& recording) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const std::uint64_t period = 16666667;
  const std::uint64_t origin = CVGetCurrentHostTime();
  std::uint64_t next = 1;
  while (recording.wokeAt.size() < kRefreshes) {
    const std::uint64_t deadline = origin + next * period;
    timespec until{static_cast<time_t>(deadline / 1000000000u), static_cast<long>(deadline % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    const std::uint64_t woke = CVGetCurrentHostTime();
    const std::uint64_t reached = std::max(next, (woke - origin) / period);
    {
      std::lock_guard lock(recording.mutex);
      recording.wokeAt.push_back(woke);
      recording.gridTime.push_back(origin + reached * period);
    }
    next = reached + 1;
  }
}

void runLink(benchmark::State& state, bool loaded, bool bare = false) {
  installRealClock();
  const unsigned cores = lp::bench::processorsToUse();

  std::atomic<bool> stopLoad{false};
  std::vector<std::thread> load;
  if (loaded) {
    for (unsigned i = 0; i < cores; ++i) {
      load.emplace_back([&stopLoad] {
        volatile std::uint64_t spin = 0;
        while (!stopLoad.load(std::memory_order_relaxed)) {
          spin = spin + 1;
        }
      });
    }
  }

  for (auto _ : state) {
    Recording recording;
    recording.wokeAt.reserve(kRefreshes);
    recording.gridTime.reserve(kRefreshes);
    double period = 16666667;
    if (bare) {
      std::thread(bareSleepLoop, std::ref(recording)).join();
    } else {
      CVDisplayLinkRef link = nullptr;
      CVDisplayLinkCreateWithCGDisplay(CGMainDisplayID(), &link);
      CVDisplayLinkSetOutputCallback(link, &record, &recording);
      CVDisplayLinkStart(link);
      {
        std::unique_lock lock(recording.mutex);
        recording.done.wait(lock, [&] { return recording.wokeAt.size() == kRefreshes; });
      }
      CVDisplayLinkStop(link);
      period = static_cast<double>(CVDisplayLinkGetNominalOutputVideoRefreshPeriod(link));
      CVDisplayLinkRelease(link);
    }

    std::vector<double> intervals;
    std::vector<double> lateness;
    double missed = 0;
    for (std::size_t i = 0; i < recording.wokeAt.size(); ++i) {
      lateness.push_back(static_cast<double>(recording.wokeAt[i] - recording.gridTime[i]) / 1e3);
      if (i > 0) {
        intervals.push_back(static_cast<double>(recording.wokeAt[i] - recording.wokeAt[i - 1]) / 1e6);
        const double steps = static_cast<double>(recording.gridTime[i] - recording.gridTime[i - 1]) / period;
        missed += std::max(0.0, std::round(steps) - 1.0);
      }
    }
    state.counters["median_interval_ms"] = percentile(intervals, 0.5);
    state.counters["p99_interval_ms"] = percentile(intervals, 0.99);
    state.counters["missed_refreshes"] = missed;
    state.counters["p99_late_us"] = percentile(lateness, 0.99);
    state.counters["max_late_us"] = *std::max_element(lateness.begin(), lateness.end());
  }

  stopLoad = true;
  for (auto& thread : load) {
    thread.join();
  }
  state.counters["busy_threads"] = static_cast<double>(load.size());
}

void BM_DisplayLinkIdle(benchmark::State& state) { runLink(state, false); }
void BM_DisplayLinkAllCoresLoaded(benchmark::State& state) { runLink(state, true); }
void BM_BareSleepLoopAllCoresLoaded(benchmark::State& state) { runLink(state, true, true); }

BENCHMARK(BM_DisplayLinkIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayLinkAllCoresLoaded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSleepLoopAllCoresLoaded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
