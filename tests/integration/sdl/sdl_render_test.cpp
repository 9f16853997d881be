// What a context of the SDL backend draws reaches the screen: a clear
// colour seen in a screenshot, the window's background under a surface
// that is not opaque (but for a frame marked opaque), and a swap from a
// second thread, as the display link does it, without waking the main
// thread's event wait.
#include "tests/integration/sdl/sdl_fixture.h"

#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_calls.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace lp::test {
namespace {

constexpr unsigned kColorBufferBit = 0x4000;
// Mesa's software renderer and Xvfb's 24-bit visual give exact colours for
// a clear; a step of 2 allows for rounding of fractional channels.
constexpr int kTolerance = 2;

bool near(std::uint32_t pixel, int r, int g, int b) {
  return std::abs(int((pixel >> 16) & 0xff) - r) <= kTolerance &&
         std::abs(int((pixel >> 8) & 0xff) - g) <= kTolerance && std::abs(int(pixel & 0xff) - b) <= kTolerance;
}

std::string hex(std::uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06x", pixel);
  return text;
}

class SdlRenderTest : public SdlBackendTest {
 protected:
  void SetUp() override {
    SdlBackendTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (!haveProgram("xwd") || !haveProgram("convert")) {
      GTEST_SKIP() << "xwd and ImageMagick's convert are needed for screenshots";
    }
    const CGLPixelFormatAttribute attributes[] = {kCGLPFADoubleBuffer, kCGLPFADepthSize, 24, 0};
    GLint count = 0;
    ASSERT_EQ(CGLChoosePixelFormat(attributes, &format_, &count), kCGLNoError);
    ASSERT_NE(format_, nullptr) << "no pixel format";
    ASSERT_EQ(CGLCreateContext(format_, nullptr, &context_), kCGLNoError);
    ASSERT_NE(context_, nullptr);
    // The player's order: the context first, then its window.
    window_ = showWindow(NSMakeRect(100, 200, 200, 150), 0, "render");
    ASSERT_EQ(lp::cgl::setDrawable(context_, window_), kCGLNoError);
  }

  void TearDown() override {
    if (context_ != nullptr) {
      lp::cgl::setDrawable(context_, nullptr);
      CGLSetCurrentContext(nullptr);
      CGLDestroyContext(context_);
    }
    CGLDestroyPixelFormat(format_);
    SdlBackendTest::TearDown();
  }

  // Draws with `draw` and presents until the window's middle (X 200, 525)
  // shows r, g, b; the last colour seen otherwise.
  bool shows(int r, int g, int b, const std::function<void()>& draw, std::uint32_t* seen) {
    return pollUntil(10.0, [&] {
      draw();
      CGLFlushDrawable(context_);
      pump(0.02);
      auto shot = screenshot();
      *seen = shot ? shot->pixel(200, 525) : 0;
      return shot && near(*seen, r, g, b);
    });
  }

  CGLPixelFormatObj format_ = nullptr;
  CGLContextObj context_ = nullptr;
  NativeWindow* window_ = nullptr;
};

TEST_F(SdlRenderTest, AClearColourReachesTheScreen) {
  std::uint32_t seen = 0;
  EXPECT_TRUE(shows(
      255, 0, 0,
      [&] {
        lp::gl::clearColor(context_, 1, 0, 0, 1);
        lp::gl::clear(context_, kColorBufferBit);
      },
      &seen))
      << hex(seen);
  EXPECT_TRUE(shows(
      0, 0, 255,
      [&] {
        lp::gl::clearColor(context_, 0, 0, 1, 1);
        lp::gl::clear(context_, kColorBufferBit);
      },
      &seen))
      << hex(seen);
}

TEST_F(SdlRenderTest, TheBackgroundColourShowsUnderTransparentPixelsOfASurfaceThatIsNotOpaque) {
  const GLint transparent = 0;
  ASSERT_EQ(CGLSetParameter(context_, kCGLCPSurfaceOpacity, &transparent), kCGLNoError);
  ws().setBackgroundColor(window_, WindowColor{0, 0, 1, 1});
  std::uint32_t seen = 0;
  // Fully transparent: the background alone.
  EXPECT_TRUE(shows(
      0, 0, 255,
      [&] {
        lp::gl::clearColor(context_, 0, 0, 0, 0);
        lp::gl::clear(context_, kColorBufferBit);
      },
      &seen))
      << hex(seen);
  // Half-covered (premultiplied red at alpha 0.5) over blue.
  EXPECT_TRUE(shows(
      128, 0, 128,
      [&] {
        lp::gl::clearColor(context_, 0.5f, 0, 0, 0.5f);
        lp::gl::clear(context_, kColorBufferBit);
      },
      &seen))
      << hex(seen);
  // A frame marked opaque gets no background pass: marked so here against
  // the truth, its half red reaches the screen as drawn.
  EXPECT_TRUE(shows(
      128, 0, 0,
      [&] {
        lp::gl::clearColor(context_, 0.5f, 0, 0, 0.5f);
        lp::gl::clear(context_, kColorBufferBit);
        lp::cgl::setFrameOpaque(context_, true);
      },
      &seen))
      << hex(seen);
  // An opaque surface covers the background whatever its alpha says.
  const GLint opaque = 1;
  ASSERT_EQ(CGLSetParameter(context_, kCGLCPSurfaceOpacity, &opaque), kCGLNoError);
  EXPECT_TRUE(shows(
      0, 255, 0,
      [&] {
        lp::gl::clearColor(context_, 0, 1, 0, 0);
        lp::gl::clear(context_, kColorBufferBit);
      },
      &seen))
      << hex(seen);
}

TEST_F(SdlRenderTest, AnotherThreadCanTakeTheContextDrawAndPresent) {
  lp::gl::clearColor(context_, 0, 0, 0, 1);
  CGLSetCurrentContext(nullptr);
  std::thread link([&] {
    lp::gl::clearColor(context_, 0, 1, 0, 1);
    lp::gl::clear(context_, kColorBufferBit);
    CGLFlushDrawable(context_);
    CGLSetCurrentContext(nullptr);
  });
  link.join();
  std::uint32_t seen = 0;
  EXPECT_TRUE(pollUntil(10.0, [&] {
    pump(0.02);
    auto shot = screenshot();
    seen = shot ? shot->pixel(200, 525) : 0;
    return near(seen, 0, 255, 0);
  })) << hex(seen);
}

TEST_F(SdlRenderTest, AnotherThreadsSwapsDoNotWakeTheEventWait) {
  // The swaps' replies come on GL's own connection, not on the one the
  // event wait polls: the wait stays asleep until the drawing thread is
  // done and wakes it. Through one shared connection it woke about once
  // a swap.
  constexpr int kSwaps = 60;
  CGLSetCurrentContext(nullptr);
  pump(0.2);
  std::atomic<bool> done{false};
  std::thread link([&] {
    for (int i = 0; i < kSwaps; ++i) {
      lp::gl::clearColor(context_, 0, i % 2 != 0 ? 1.0f : 0.5f, 0, 1);
      lp::gl::clear(context_, kColorBufferBit);
      CGLFlushDrawable(context_);
    }
    CGLSetCurrentContext(nullptr);
    done = true;
    ws().wake();
  });
  int returns = 0;
  while (!done) {
    ws().waitForEvents(-1);
    ws().dispatchEvents();
    ++returns;
  }
  link.join();
  EXPECT_LT(returns, kSwaps / 6) << "the event wait woke " << returns << " times for " << kSwaps << " swaps";
}

}  // namespace
}  // namespace lp::test
