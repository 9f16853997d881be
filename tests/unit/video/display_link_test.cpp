#include "platform/backends/headless/headless_display_clock.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/graphics/cg_display.h"
#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_calls.h"
#include "platform/video/cv_display_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The record as the frame loop and the pause record rely on it.
static_assert(offsetof(CVTimeStamp, version) == 0);
static_assert(offsetof(CVTimeStamp, videoTimeScale) == 4);
static_assert(offsetof(CVTimeStamp, videoTime) == 8);
static_assert(offsetof(CVTimeStamp, hostTime) == 16);
static_assert(offsetof(CVTimeStamp, rateScalar) == 24);
static_assert(offsetof(CVTimeStamp, videoRefreshPeriod) == 32);
static_assert(offsetof(CVTimeStamp, smpteTime) == 40);
static_assert(sizeof(CVSMPTETime) == 24 && offsetof(CVSMPTETime, counter) == 4 && offsetof(CVSMPTETime, hours) == 16);
static_assert(offsetof(CVTimeStamp, flags) == 64);
static_assert(offsetof(CVTimeStamp, reserved) == 72);
static_assert(sizeof(CVTimeStamp) == 80);
static_assert(kCVTimeStampVideoTimeValid == 1 && kCVTimeStampHostTimeValid == 2);

constexpr std::int64_t k60Hz = 16666667;

struct Frame {
  CVTimeStamp now;
  CVTimeStamp output;
  std::thread::id thread;
};

// A link on the main display whose callback records every frame and then
// runs `onFrame` (for the cases that do something inside it).
class DisplayLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lp::headless::resetDisplayServices();
    ASSERT_EQ(CVDisplayLinkCreateWithCGDisplay(CGMainDisplayID(), &link_), kCVReturnSuccess);
    ASSERT_EQ(CVDisplayLinkSetOutputCallback(link_, &callback, this), kCVReturnSuccess);
  }
  void TearDown() override {
    CVDisplayLinkRelease(link_);
    lp::headless::resetDisplayServices();
  }

  static CVReturn callback(CVDisplayLinkRef, const CVTimeStamp* now, const CVTimeStamp* output, CVOptionFlags flagsIn,
                           CVOptionFlags* flagsOut, void* context) {
    auto* self = static_cast<DisplayLinkTest*>(context);
    EXPECT_EQ(flagsIn, 0u);
    EXPECT_NE(flagsOut, nullptr);
    std::function<void(std::size_t)> onFrame;
    std::size_t index;
    {
      std::lock_guard lock(self->mutex_);
      self->frames_.push_back(Frame{*now, *output, std::this_thread::get_id()});
      index = self->frames_.size();
      onFrame = self->onFrame_;
    }
    if (onFrame) {
      onFrame(index);
    }
    return kCVReturnSuccess;
  }

  std::vector<Frame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

  CVTimeStamp currentTime() {
    CVTimeStamp stamp{};
    EXPECT_EQ(CVDisplayLinkGetCurrentTime(link_, &stamp), kCVReturnSuccess);
    return stamp;
  }

  CVDisplayLinkRef link_ = nullptr;
  std::mutex mutex_;
  std::vector<Frame> frames_;
  std::function<void(std::size_t)> onFrame_;
};

TEST_F(DisplayLinkTest, StampsLieOnTheRefreshGridAndNameTheNextRefresh) {
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  EXPECT_TRUE(CVDisplayLinkIsRunning(link_));
  const CVTimeStamp start = currentTime();
  EXPECT_EQ(start.hostTime, lp::headless::hostTimeNanos()) << "the grid starts when the link starts";

  lp::headless::stepRefreshes(5);
  const auto got = frames();
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const CVTimeStamp& now = got[i].now;
    const CVTimeStamp& output = got[i].output;
    EXPECT_EQ(now.videoTime, start.videoTime + static_cast<std::int64_t>(i + 1) * k60Hz);
    EXPECT_EQ(output.videoTime, now.videoTime + k60Hz);
    EXPECT_EQ(output.hostTime, static_cast<std::uint64_t>(output.videoTime)) << "one axis";
    EXPECT_EQ(output.videoTimeScale, 1000000000);
    EXPECT_EQ(output.videoRefreshPeriod, k60Hz);
    EXPECT_EQ(output.version, 0u);
    EXPECT_EQ(output.rateScalar, 1.0);
    EXPECT_EQ(output.flags & kCVTimeStampVideoHostTimeValid, kCVTimeStampVideoHostTimeValid);
    EXPECT_NE(got[i].thread, std::this_thread::get_id()) << "callbacks run on the link's thread";
  }
  EXPECT_EQ(currentTime().videoTime, got.back().now.videoTime);

  // A restart begins a new grid, later on the same axis.
  ASSERT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
  lp::headless::consumeTime(k60Hz / 3);
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  const CVTimeStamp restart = currentTime();
  lp::headless::stepRefreshes(1);
  ASSERT_EQ(frames().size(), 6u);
  EXPECT_EQ(frames().back().now.videoTime, restart.videoTime + k60Hz);
  EXPECT_GT(frames().back().output.videoTime, got.back().output.videoTime);
}

TEST_F(DisplayLinkTest, PeriodComesFromTheDisplaysRateAndIsSixtyHertzWithout) {
  struct Case {
    double rate;
    std::int64_t period;
  };
  for (const Case c : {Case{50.0, 20000000}, Case{144.0, 6944444}, Case{0.0, k60Hz}}) {
    SCOPED_TRACE(c.rate);
    lp::headless::setDisplays({lp::DisplayInfo{1, CGRectMake(0, 0, 800, 600), c.rate}});
    EXPECT_EQ(CVDisplayLinkGetNominalOutputVideoRefreshPeriod(link_), c.period);
    {
      std::lock_guard lock(mutex_);
      frames_.clear();
    }
    ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
    lp::headless::stepRefreshes(2);
    CVDisplayLinkStop(link_);
    const auto got = frames();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].now.videoTime - got[0].now.videoTime, c.period);
    EXPECT_EQ(got[1].now.videoRefreshPeriod, c.period);
  }
}

TEST_F(DisplayLinkTest, ALateCallbackSkipsToTheNextRefreshInsteadOfBunching) {
  // The second frame takes two and a half refreshes.
  onFrame_ = [](std::size_t index) {
    if (index == 2) {
      lp::headless::consumeTime(k60Hz * 5 / 2);
    }
  };
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  const std::int64_t origin = currentTime().videoTime;
  lp::headless::stepRefreshes(4);
  const auto got = frames();
  ASSERT_EQ(got.size(), 4u);
  const std::int64_t expected[] = {1, 2, 5, 6};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].now.videoTime, origin + expected[i] * k60Hz) << "frame " << i;
  }
}

TEST_F(DisplayLinkTest, UnsteppedLinkNeverCallsBack) {
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  lp::headless::settleLinks();
  EXPECT_TRUE(frames().empty()) << "the link waits for its first refresh";
  ASSERT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
  lp::headless::stepRefreshes(3);
  EXPECT_TRUE(frames().empty()) << "a stopped link does not follow the clock";
}

TEST_F(DisplayLinkTest, ErrorsLeaveEverythingAsItWas) {
  CVDisplayLinkRef other = reinterpret_cast<CVDisplayLinkRef>(1);
  EXPECT_EQ(CVDisplayLinkCreateWithCGDisplay(4242, &other), kCVReturnInvalidDisplay);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(CVDisplayLinkCreateWithCGDisplay(CGMainDisplayID(), nullptr), kCVReturnInvalidArgument);

  // The start-up path with a link that could not be made.
  EXPECT_EQ(CVDisplayLinkStart(nullptr), kCVReturnInvalidArgument);
  EXPECT_EQ(CVDisplayLinkStop(nullptr), kCVReturnInvalidArgument);
  EXPECT_FALSE(CVDisplayLinkIsRunning(nullptr));
  CVDisplayLinkRelease(nullptr);

  CVTimeStamp stamp{};
  stamp.videoTime = 1234;
  EXPECT_EQ(CVDisplayLinkGetCurrentTime(link_, &stamp), kCVReturnDisplayLinkNotRunning);
  EXPECT_EQ(stamp.videoTime, 1234);
  EXPECT_EQ(CVDisplayLinkGetCurrentTime(nullptr, &stamp), kCVReturnInvalidArgument);

  ASSERT_EQ(CVDisplayLinkCreateWithCGDisplay(CGMainDisplayID(), &other), kCVReturnSuccess);
  EXPECT_EQ(CVDisplayLinkStart(other), kCVReturnDisplayLinkCallbacksNotSet);
  EXPECT_FALSE(CVDisplayLinkIsRunning(other));
  CVDisplayLinkRelease(other);

  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  EXPECT_EQ(CVDisplayLinkStart(link_), kCVReturnDisplayLinkAlreadyRunning);
  lp::headless::stepRefreshes(1);
  EXPECT_EQ(frames().size(), 1u) << "a second start made no second thread";
  EXPECT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
  EXPECT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
  EXPECT_FALSE(CVDisplayLinkIsRunning(link_));
}

TEST_F(DisplayLinkTest, StopFromInsideTheCallbackEndsTheLinkWithoutDeadlock) {
  onFrame_ = [this](std::size_t index) {
    if (index == 2) {
      EXPECT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
      EXPECT_FALSE(CVDisplayLinkIsRunning(link_));
    }
  };
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  lp::headless::stepRefreshes(4);
  EXPECT_EQ(frames().size(), 2u) << "the stopping callback was the last";

  // And it starts again from the main thread.
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  lp::headless::stepRefreshes(2);
  EXPECT_EQ(frames().size(), 4u);
}

TEST_F(DisplayLinkTest, StopAndRestartFromInsideTheCallbackNeverOverlaps) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  onFrame_ = [&](std::size_t index) {
    if (inside.fetch_add(1) != 0) {
      ++overlaps;
    }
    if (index % 2 == 0) {
      CVDisplayLinkStop(link_);
      CVDisplayLinkStart(link_);
    }
    inside.fetch_sub(1);
  };
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  lp::headless::stepRefreshes(10);
  CVDisplayLinkStop(link_);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(frames().size(), 10u);
}

// The main thread renders into the context, the link's thread reads it back
// and renders in turn, and the main thread reads that: one context, two
// threads, taking turns only through start and stop.
TEST_F(DisplayLinkTest, OneContextTakesTurnsBetweenTheMainThreadAndTheLink) {
  const CGLPixelFormatAttribute attributes[] = {73, 72, 5, 12, 24, 0};
  CGLPixelFormatObj pix = nullptr;
  ASSERT_EQ(CGLChoosePixelFormat(attributes, &pix, nullptr), kCGLNoError);
  CGLContextObj ctx = nullptr;
  if (CGLCreateContext(pix, nullptr, &ctx) != kCGLNoError) {
    CGLDestroyPixelFormat(pix);
    GTEST_SKIP() << "no OpenGL context through EGL on this machine";
  }
  int window = 0;
  auto* drawable = reinterpret_cast<lp::NativeWindow*>(&window);
  lp::headless::setWindowPixelSize(drawable, 16, 16);
  ASSERT_EQ(lp::cgl::setDrawable(ctx, drawable), kCGLNoError);

  lp::gl::clearColor(ctx, 1.0f, 0.0f, 0.0f, 1.0f);
  lp::gl::clear(ctx, lp::gl::kColorBufferBit);

  std::uint32_t seenOnLink = 0;
  onFrame_ = [&](std::size_t) {
    seenOnLink = lp::headless::readDrawablePixels(ctx).at(8, 8);
    lp::gl::clearColor(ctx, 0.0f, 1.0f, 0.0f, 1.0f);
    lp::gl::clear(ctx, lp::gl::kColorBufferBit);
    CGLFlushDrawable(ctx);
  };
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  EXPECT_EQ(CGLGetCurrentContext(), nullptr) << "starting released the main thread's context";
  lp::headless::stepRefreshes(1);
  ASSERT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
  EXPECT_EQ(seenOnLink, 0xff0000ffu) << "the link read what the main thread drew";

  // A notification frame on the main thread: the link let go on stop.
  const auto pixels = lp::headless::readPresentedPixels(ctx);
  EXPECT_EQ(pixels.at(8, 8), 0x00ff00ffu) << "the main thread reads what the link drew";
  EXPECT_EQ(lp::headless::presentCount(ctx), 1);

  // And the link takes it back after a restart.
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  lp::headless::stepRefreshes(1);
  ASSERT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
  EXPECT_EQ(lp::headless::presentCount(ctx), 2);

  CGLDestroyContext(ctx);
  CGLDestroyPixelFormat(pix);
  lp::headless::setWindowPixelSize(drawable, 0, 0);
}

// Many start/stop cycles while another thread keeps stepping the clock:
// once stop has returned, no callback runs until the next start, including
// a callback that is in the middle of a long frame when stop is called.
TEST_F(DisplayLinkTest, NoCallbackRunsBetweenStopAndTheNextStart) {
  // A callback belongs to the cycle that was started when it began; it
  // breaks the guarantee if that cycle's stop has already returned.
  std::atomic<int> started{0};
  std::atomic<int> stoppedUpTo{0};
  std::atomic<int> violations{0};
  std::atomic<int> calls{0};
  onFrame_ = [&](std::size_t index) {
    const int cycle = started.load();
    if (stoppedUpTo.load() >= cycle) {
      ++violations;
    }
    ++calls;
    if (index % 7 == 0) {
      // A long frame, in real time, so that stop has to wait for it.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    if (stoppedUpTo.load() >= cycle) {
      ++violations;
    }
  };
  std::atomic<bool> finished{false};
  std::thread stepper([&] {
    while (!finished.load()) {
      lp::headless::stepRefreshes(1);
    }
  });
  for (int cycle = 1; cycle <= 300; ++cycle) {
    started = cycle;
    ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
    const int before = calls.load();
    while (calls.load() == before && cycle % 3 != 0) {
      std::this_thread::yield();
    }
    ASSERT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
    stoppedUpTo = cycle;
  }
  finished = true;
  stepper.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_GE(calls.load(), 200);
}

// The plainest form of the guarantee: stop called while a long callback
// runs returns only after that callback has finished.
TEST_F(DisplayLinkTest, StopWaitsForTheCallbackInProgress) {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  onFrame_ = [&](std::size_t) {
    entered = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    finished = true;
  };
  ASSERT_EQ(CVDisplayLinkStart(link_), kCVReturnSuccess);
  std::thread stepper([] { lp::headless::stepRefreshes(1); });
  while (!entered.load()) {
    std::this_thread::yield();
  }
  ASSERT_EQ(CVDisplayLinkStop(link_), kCVReturnSuccess);
  EXPECT_TRUE(finished.load()) << "stop returned while the callback was still running";
  stepper.join();
}

TEST_F(DisplayLinkTest, ReleasingTheLastReferenceStopsARunningLink) {
  CVDisplayLinkRef link = nullptr;
  ASSERT_EQ(CVDisplayLinkCreateWithCGDisplay(CGMainDisplayID(), &link), kCVReturnSuccess);
  std::atomic<int> calls{0};
  CVDisplayLinkSetOutputCallback(
      link,
      [](CVDisplayLinkRef, const CVTimeStamp*, const CVTimeStamp*, CVOptionFlags, CVOptionFlags*, void* context) {
        ++*static_cast<std::atomic<int>*>(context);
        return kCVReturnSuccess;
      },
      &calls);
  ASSERT_EQ(CVDisplayLinkStart(link), kCVReturnSuccess);
  lp::headless::stepRefreshes(2);
  EXPECT_EQ(CVDisplayLinkRetain(link), link);
  CVDisplayLinkRelease(link);
  lp::headless::stepRefreshes(1);
  EXPECT_EQ(calls.load(), 3) << "still running while a reference is held";
  CVDisplayLinkRelease(link);
  lp::headless::stepRefreshes(2);
  EXPECT_EQ(calls.load(), 3);
}

}  // namespace
