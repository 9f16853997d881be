#include "platform/backends/headless/headless_gl_service.h"
#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_calls.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The two lists the player asks with.
const CGLPixelFormatAttribute kMultisampleList[] = {59, 55, 1, 56, 4, 73, 72, 5, 12, 24, 0};
const CGLPixelFormatAttribute kPlainList[] = {73, 72, 5, 12, 24, 0};

// Stand-ins for windows: the headless GL service only uses them as keys.
struct FakeWindow {
  int unused = 0;
};
lp::NativeWindow* asWindow(FakeWindow& window) { return reinterpret_cast<lp::NativeWindow*>(&window); }

GLint describe(CGLPixelFormatObj pix, CGLPixelFormatAttribute attribute) {
  GLint value = -1;
  EXPECT_EQ(CGLDescribePixelFormat(pix, 0, attribute, &value), kCGLNoError);
  return value;
}

constexpr std::uint32_t rgba(int r, int g, int b, int a) {
  return (std::uint32_t(r) << 24) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 8) | std::uint32_t(a);
}

TEST(PixelFormatTest, AttributeListsGiveWhatTheyAskForOrNothing) {
  struct Case {
    const char* name;
    std::vector<CGLPixelFormatAttribute> list;
    int maxSamples;
    bool expectFormat;
    GLint samples;
  };
  const Case cases[] = {
      {"multisample list", {std::begin(kMultisampleList), std::end(kMultisampleList)}, 4, true, 4},
      {"plain list", {std::begin(kPlainList), std::end(kPlainList)}, 4, true, 0},
      {"unknown attributes accepted", {73, 4242, 5, 12, 24, 0}, 4, true, 0},
      {"a value of 0 is a value", {12, 0, 5, 0}, 4, true, 0},
      {"more samples than the renderer has", {std::begin(kMultisampleList), std::end(kMultisampleList)}, 2, false, 0},
      {"no multisampling at all", {std::begin(kMultisampleList), std::end(kMultisampleList)}, 0, false, 0},
      {"two sample buffers", {55, 2, 56, 4, 0}, 4, false, 0},
      {"depth beyond any renderer", {12, 64, 0}, 4, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lp::headless::setMaxSamples(c.maxSamples);
    CGLPixelFormatObj pix = reinterpret_cast<CGLPixelFormatObj>(1);
    GLint count = -1;
    ASSERT_EQ(CGLChoosePixelFormat(c.list.data(), &pix, &count), kCGLNoError);
    EXPECT_EQ(pix != nullptr, c.expectFormat);
    EXPECT_EQ(count, c.expectFormat ? 1 : 0);
    if (pix != nullptr) {
      EXPECT_EQ(describe(pix, kCGLPFASamples), c.samples);
      EXPECT_EQ(describe(pix, kCGLPFADoubleBuffer), 1);
      CGLDestroyPixelFormat(pix);
    }
  }
  lp::headless::setMaxSamples(4);
}

TEST(PixelFormatTest, BadListsAreRefusedWithoutReadingPastThem) {
  std::vector<CGLPixelFormatAttribute> endless(300, kCGLPFADoubleBuffer);
  CGLPixelFormatObj pix = nullptr;
  EXPECT_EQ(CGLChoosePixelFormat(endless.data(), &pix, nullptr), kCGLBadAttribute);
  EXPECT_EQ(pix, nullptr);
  EXPECT_EQ(CGLChoosePixelFormat(nullptr, &pix, nullptr), kCGLBadAddress);
  EXPECT_EQ(CGLChoosePixelFormat(kPlainList, nullptr, nullptr), kCGLBadAddress);
}

// A context with a 64 x 32 drawable, current nowhere.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lp::headless::setWindowPixelSize(asWindow(window_), 64, 32);
    ASSERT_EQ(CGLChoosePixelFormat(kPlainList, &pix_, nullptr), kCGLNoError);
    ASSERT_NE(pix_, nullptr);
    if (CGLCreateContext(pix_, nullptr, &ctx_) != kCGLNoError || ctx_ == nullptr) {
      GTEST_SKIP() << "no OpenGL context through EGL on this machine";
    }
    ASSERT_EQ(lp::cgl::setDrawable(ctx_, asWindow(window_)), kCGLNoError);
    CGLSetCurrentContext(nullptr);
  }
  void TearDown() override {
    CGLDestroyContext(ctx_);
    CGLDestroyPixelFormat(pix_);
    lp::headless::setWindowPixelSize(asWindow(window_), 0, 0);
  }

  FakeWindow window_;
  CGLPixelFormatObj pix_ = nullptr;
  CGLContextObj ctx_ = nullptr;
};

// The start-up surface calls go to the named context, which need not be
// current beforehand.
TEST_F(ContextTest, NamedContextCallsWorkWithoutTheContextBeingCurrent) {
  ASSERT_EQ(CGLGetCurrentContext(), nullptr);
  lp::gl::clearColor(ctx_, 1.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(CGLGetCurrentContext(), ctx_) << "the call leaves its context current";
  lp::gl::clear(ctx_, lp::gl::kColorBufferBit | lp::gl::kDepthBufferBit);
  lp::gl::enable(ctx_, lp::gl::kMultisample);

  // Another context current on this thread: the calls still reach ctx_.
  CGLContextObj other = nullptr;
  ASSERT_EQ(CGLCreateContext(pix_, nullptr, &other), kCGLNoError);
  ASSERT_EQ(CGLSetCurrentContext(other), kCGLNoError);
  lp::gl::viewport(ctx_, 0, 0, 16, 16);
  lp::gl::clearColor(ctx_, 0.0f, 0.0f, 1.0f, 1.0f);
  lp::gl::clear(ctx_, lp::gl::kColorBufferBit);
  EXPECT_EQ(CGLGetCurrentContext(), ctx_);
  CGLDestroyContext(other);

  const auto pixels = lp::headless::readDrawablePixels(ctx_);
  ASSERT_EQ(pixels.width, 64);
  ASSERT_EQ(pixels.height, 32);
  EXPECT_EQ(pixels.at(0, 0), rgba(0, 0, 255, 255));
  EXPECT_EQ(pixels.at(63, 31), rgba(0, 0, 255, 255));
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 16) << "the viewport went to the named context";
  EXPECT_EQ(viewport[3], 16);
}

TEST_F(ContextTest, ParametersReachTheServiceAndUnknownOnesAreRefused) {
  GLint value = -1;
  ASSERT_EQ(CGLGetParameter(ctx_, kCGLCPSwapInterval, &value), kCGLNoError);
  EXPECT_EQ(value, 1) << "default";
  const GLint one = 1;
  const GLint zero = 0;
  EXPECT_EQ(CGLSetParameter(ctx_, kCGLCPSwapInterval, &one), kCGLNoError);
  EXPECT_EQ(CGLSetParameter(ctx_, kCGLCPSurfaceOpacity, &zero), kCGLNoError);
  EXPECT_EQ(lp::headless::swapInterval(ctx_), 1);
  EXPECT_FALSE(lp::headless::surfaceOpaque(ctx_));
  ASSERT_EQ(CGLGetParameter(ctx_, kCGLCPSurfaceOpacity, &value), kCGLNoError);
  EXPECT_EQ(value, 0);

  EXPECT_EQ(CGLSetParameter(ctx_, 9999, &one), kCGLBadEnumeration);
  EXPECT_EQ(CGLSetParameter(ctx_, kCGLCPSwapInterval, nullptr), kCGLBadAddress);
  EXPECT_EQ(CGLSetParameter(nullptr, kCGLCPSwapInterval, &one), kCGLBadContext);
}

TEST_F(ContextTest, SwapPresentsTheBackBufferAndUpdateFollowsTheWindow) {
  lp::gl::clearColor(ctx_, 0.0f, 1.0f, 0.0f, 1.0f);
  lp::gl::clear(ctx_, lp::gl::kColorBufferBit);
  EXPECT_EQ(lp::headless::readPresentedPixels(ctx_).at(3, 3), rgba(0, 0, 0, 0)) << "nothing presented yet";
  ASSERT_EQ(CGLFlushDrawable(ctx_), kCGLNoError);
  EXPECT_EQ(lp::headless::presentCount(ctx_), 1);
  EXPECT_EQ(lp::headless::readPresentedPixels(ctx_).at(63, 31), rgba(0, 255, 0, 255));

  lp::headless::setWindowPixelSize(asWindow(window_), 100, 50);
  EXPECT_EQ(lp::cgl::drawableSize(ctx_), (CGSize{64, 32})) << "only update follows the window";
  ASSERT_EQ(lp::cgl::update(ctx_), kCGLNoError);
  EXPECT_EQ(lp::cgl::drawableSize(ctx_), (CGSize{100, 50}));
  lp::gl::clear(ctx_, lp::gl::kColorBufferBit);
  const auto pixels = lp::headless::readDrawablePixels(ctx_);
  EXPECT_EQ(pixels.width, 100);
  EXPECT_EQ(pixels.at(99, 49), rgba(0, 255, 0, 255));
}

TEST(MultisampleContextTest, MultisampledDrawableIsResolvedForReading) {
  FakeWindow window;
  lp::headless::setWindowPixelSize(asWindow(window), 8, 8);
  CGLPixelFormatObj pix = nullptr;
  ASSERT_EQ(CGLChoosePixelFormat(kMultisampleList, &pix, nullptr), kCGLNoError);
  ASSERT_NE(pix, nullptr);
  CGLContextObj ctx = nullptr;
  if (CGLCreateContext(pix, nullptr, &ctx) != kCGLNoError) {
    GTEST_SKIP() << "no OpenGL context through EGL on this machine";
  }
  lp::cgl::setDrawable(ctx, asWindow(window));
  lp::gl::clearColor(ctx, 1.0f, 1.0f, 0.0f, 1.0f);
  lp::gl::clear(ctx, lp::gl::kColorBufferBit);
  EXPECT_EQ(lp::headless::readDrawablePixels(ctx).at(4, 4), rgba(255, 255, 0, 255));
  CGLFlushDrawable(ctx);
  EXPECT_EQ(lp::headless::readPresentedPixels(ctx).at(4, 4), rgba(255, 255, 0, 255));
  CGLDestroyContext(ctx);
  CGLDestroyPixelFormat(pix);
  lp::headless::setWindowPixelSize(asWindow(window), 0, 0);
}

// A thread that holds the context while this one names it: the call waits
// for the holder to let go, then renders here.
TEST_F(ContextTest, NamedCallTakesTheContextOverOnceTheHolderLetsGo) {
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    ASSERT_EQ(CGLSetCurrentContext(ctx_), kCGLNoError);
    lp::gl::clearColor(ctx_, 1.0f, 0.0f, 1.0f, 1.0f);
    holding = true;
    // Give the main thread time to start waiting; the outcome does not
    // depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "the main thread went ahead while the context was held";
    CGLSetCurrentContext(nullptr);
  });
  while (!holding) {
    std::this_thread::yield();
  }
  lp::gl::clear(ctx_, lp::gl::kColorBufferBit);  // waits for the holder
  done = true;
  holder.join();
  EXPECT_EQ(CGLGetCurrentContext(), ctx_);
  EXPECT_EQ(lp::headless::readDrawablePixels(ctx_).at(1, 1), rgba(255, 0, 255, 255))
      << "the clear colour set on the other thread is context state";
}

TEST_F(ContextTest, AHolderThatNeverLetsGoIsAnAssertionNotAHang) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        lp::setContextHandoverTimeoutForTesting(0.05);
        std::atomic<bool> holding{false};
        std::thread holder([&] {
          CGLSetCurrentContext(ctx_);
          holding = true;
          for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
          }
        });
        holder.detach();
        while (!holding) {
          std::this_thread::yield();
        }
        lp::gl::clear(ctx_, lp::gl::kColorBufferBit);
      },
      "current on another thread that did not release it");
}

TEST_F(ContextTest, AThreadThatEndsLetsGoOfItsContext) {
  std::thread([&] { lp::gl::clearColor(ctx_, 0, 0, 0, 1); }).join();
  EXPECT_EQ(CGLSetCurrentContext(ctx_), kCGLNoError);
}

}  // namespace
