// The display link on the system's monotonic clock, with real threads and
// real waits: the stop guarantee under load.
#include "platform/backends/headless/headless_display_services.h"
#include "platform/graphics/cg_display.h"
#include "platform/video/cv_display_link.h"
#include "platform/video/display_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A fast display, so that many cycles fit in a short test.
constexpr double kRate = 2000.0;

// A callback belongs to the cycle started when it began; it breaks the stop
// guarantee if that cycle's stop has already returned.
struct Probe {
  std::atomic<int> started{0};
  std::atomic<int> stoppedUpTo{0};
  CVDisplayLinkRef link = nullptr;
  std::atomic<int> longCallbacks{0};  // long callbacks begun
  std::atomic<int> violations{0};
  std::atomic<int> calls{0};
  std::atomic<int> longEvery{0};  // every n-th callback runs until its link is being stopped; 0: never
  std::atomic<std::uint64_t> lastVideoTime{0};
  std::atomic<int> backwards{0};
  std::mutex mutex;
  std::condition_variable called;
};

CVReturn probeCallback(CVDisplayLinkRef, const CVTimeStamp* now, const CVTimeStamp* output, CVOptionFlags,
                       CVOptionFlags*, void* context) {
  auto& probe = *static_cast<Probe*>(context);
  const int cycle = probe.started.load();
  if (probe.stoppedUpTo.load() >= cycle) {
    ++probe.violations;
  }
  const auto video = static_cast<std::uint64_t>(output->videoTime);
  if (video <= probe.lastVideoTime.load() || output->videoTime != now->videoTime + now->videoRefreshPeriod) {
    ++probe.backwards;
  }
  probe.lastVideoTime = video;
  const int n = ++probe.calls;
  const int every = probe.longEvery.load();
  if (every > 0 && n % every == 0) {
    // Runs on until someone stops the link (at most 20 ms), and a little
    // past that, so that the stop has a callback to wait for.
    {
      std::lock_guard lock(probe.mutex);
      ++probe.longCallbacks;
    }
    probe.called.notify_all();
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::milliseconds(20);
    while (CVDisplayLinkIsRunning(probe.link) && std::chrono::steady_clock::now() < limit) {
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  if (probe.stoppedUpTo.load() >= cycle) {
    ++probe.violations;
  }
  { std::lock_guard lock(probe.mutex); }
  probe.called.notify_all();
  return kCVReturnSuccess;
}

class RealtimeLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lp::headless::setDisplays({lp::DisplayInfo{1, CGRectMake(0, 0, 640, 480), kRate}});
    lp::setDisplayClock(lp::makeSystemDisplayClock());
  }

  void SetUp() override {
    ASSERT_EQ(CVDisplayLinkCreateWithCGDisplay(CGMainDisplayID(), &link_), kCVReturnSuccess);
    CVDisplayLinkSetOutputCallback(link_, &probeCallback, &probe_);
    probe_.link = link_;
  }
  void TearDown() override { CVDisplayLinkRelease(link_); }

  // Waits until a long callback has begun.
  void waitForLongCallback(int before) {
    std::unique_lock lock(probe_.mutex);
    ASSERT_TRUE(probe_.called.wait_for(lock, std::chrono::seconds(10), [&] { return probe_.longCallbacks > before; }))
        << "the link stopped calling back";
  }

  // Waits (on the callbacks, not on the clock) until `count` more calls.
  void waitForCalls(int count) {
    const int target = probe_.calls.load() + count;
    std::unique_lock lock(probe_.mutex);
    ASSERT_TRUE(probe_.called.wait_for(lock, std::chrono::seconds(10), [&] { return probe_.calls >= target; }))
        << "the link stopped calling back";
  }

  // Busy threads on the other cores, so that the link competes for time.
  void loadTheMachine() {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < cores; ++i) {
      load_.emplace_back([this] {
        while (!unload_.load()) {
        }
      });
    }
  }
  void unloadTheMachine() {
    unload_ = true;
    for (auto& thread : load_) {
      thread.join();
    }
  }

  CVDisplayLinkRef link_ = nullptr;
  Probe probe_;
  std::vector<std::thread> load_;
  std::atomic<bool> unload_{false};
};

TEST_F(RealtimeLinkTest, StopGuaranteeHoldsOverManyCyclesUnderLoad) {
  loadTheMachine();
  probe_.longEvery = 5;
  for (int cycle = 1; cycle <= 200; ++cycle) {
    probe_.started = cycle;
    const int longBefore = probe_.longCallbacks.load();
    ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
    // Some cycles stop before the first callback, some between
    // callbacks, some inside a long callback.
    if (cycle % 4 == 1) {
      waitForCalls(1 + cycle % 3);
    } else if (cycle % 4 == 2) {
      waitForLongCallback(longBefore);
    }
    ASSERT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
    probe_.stoppedUpTo = cycle;
    ASSERT_FALSE(CVDisplayLinkIsRunning(link_));
  }
  unloadTheMachine();
  EXPECT_EQ(probe_.violations.load(), 0);
  EXPECT_EQ(probe_.backwards.load(), 0) << "stamps went backwards or off the grid";
  EXPECT_GE(probe_.calls.load(), 150);
}

TEST_F(RealtimeLinkTest, StopFromAnotherThreadWhileTheMainThreadRestarts) {
  // Two threads stopping and starting one link: every stop still waits.
  probe_.started = 1;
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done.load()) {
      CVDisplayLinkStop(link_);
      CVDisplayLinkStart(link_);
    }
  });
  for (int i = 0; i < 200; ++i) {
    CVDisplayLinkStart(link_);
    CVDisplayLinkStop(link_);
  }
  done = true;
  other.join();
  ASSERT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
  probe_.stoppedUpTo = 1;
  const int calls = probe_.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // ten periods on which nothing may run
  EXPECT_EQ(probe_.calls.load(), calls);
  EXPECT_EQ(probe_.violations.load(), 0);
}

}  // namespace
