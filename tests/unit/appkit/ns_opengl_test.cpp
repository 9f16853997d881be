#include <gtest/gtest.h>

#include <vector>

#include <GL/gl.h>

#include "platform/appkit/opengl/ns_opengl_context.h"
#include "platform/appkit/opengl/ns_opengl_pixel_format.h"
#include "platform/appkit/views/ns_view.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/graphics/gl_calls.h"
#include "platform/runtime/runtime.h"

namespace {

// The two lists the player asks with.
const NSOpenGLPixelFormatAttribute kPlain[] = {73, 72, 5, 12, 24, 0};
const NSOpenGLPixelFormatAttribute kMultisample[] = {59, 55, 1, 56, 4, 73, 72, 5, 12, 24, 0};

class HeadlessGL : public ::testing::Test {
 protected:
  void SetUp() override { lp::headless::requireHeadlessBackend(); }
  void TearDown() override { lp::headless::setMaxSamples(4); }
};

TEST_F(HeadlessGL, PlainListGivesADoubleBufferedFormatWithDepth) {
  Ref<NSOpenGLPixelFormat> format = NSOpenGLPixelFormat::createWithAttributes(kPlain);
  ASSERT_TRUE(format);
  EXPECT_NE(format->CGLPixelFormatObj(), nullptr);
  EXPECT_EQ(format->valueForAttribute(NSOpenGLPFADoubleBuffer), 1);
  EXPECT_GE(format->valueForAttribute(NSOpenGLPFADepthSize), 24);
  EXPECT_EQ(format->valueForAttribute(NSOpenGLPFASampleBuffers), 0);
}

TEST_F(HeadlessGL, MultisampleListGivesAFormatOrNil) {
  Ref<NSOpenGLPixelFormat> format = NSOpenGLPixelFormat::createWithAttributes(kMultisample);
  if (format) {
    EXPECT_EQ(format->valueForAttribute(NSOpenGLPFASampleBuffers), 1);
    EXPECT_GE(format->valueForAttribute(NSOpenGLPFASamples), 4);
  }
  // Where the renderer has no multisampling the answer must be nil, the
  // signal the player falls back on.
  lp::headless::setMaxSamples(0);
  EXPECT_FALSE(NSOpenGLPixelFormat::createWithAttributes(kMultisample));
  EXPECT_TRUE(NSOpenGLPixelFormat::createWithAttributes(kPlain));
}

TEST_F(HeadlessGL, ListsTheBackendCannotSatisfyGiveNil) {
  const std::vector<NSOpenGLPixelFormatAttribute> unterminated(300, NSOpenGLPFADoubleBuffer);
  const std::vector<std::vector<NSOpenGLPixelFormatAttribute>> lists = {
      {NSOpenGLPFASampleBuffers, 1, NSOpenGLPFASamples, 64, NSOpenGLPFADoubleBuffer, 0},
      {NSOpenGLPFADoubleBuffer, NSOpenGLPFADepthSize, 64, 0},
      {NSOpenGLPFAStencilSize, 32, 0},
      unterminated,
  };
  for (const auto& list : lists)
    EXPECT_FALSE(NSOpenGLPixelFormat::createWithAttributes(list.data())) << "list of " << list.size();
  EXPECT_FALSE(NSOpenGLPixelFormat::createWithAttributes(nullptr));
}

// Clears are exact on every renderer, so pixels compare without tolerance.
constexpr std::uint32_t kRed = 0xff0000ffu;

Ref<NSWindow> windowWithContent(NSView* view, double width, double height) {
  Ref<NSWindow> window =
      NSWindow::create(NSMakeRect(200, 200, width, height), NSTitledWindowMask, NSBackingStoreBuffered, NO);
  window->setContentView(view);
  return window;
}

void clearToRed(CGLContextObj ctx) {
  lp::gl::clearColor(ctx, 1, 0, 0, 1);
  lp::gl::clear(ctx, lp::gl::kColorBufferBit | lp::gl::kDepthBufferBit);
}

TEST_F(HeadlessGL, PlainContextClearsThroughItsHandleAndFlushPresents) {
  Ref<NSOpenGLPixelFormat> format = NSOpenGLPixelFormat::createWithAttributes(kPlain);
  ASSERT_TRUE(format);
  Ref<NSOpenGLContext> context = NSOpenGLContext::createWithFormat(format, nullptr);
  ASSERT_TRUE(context);
  CGLContextObj ctx = context->CGLContextObj();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(context->pixelFormat(), format.get());

  const GLint one = 1, zero = 0;
  context->setValues(&one, NSOpenGLCPSwapInterval);
  context->setValues(&zero, NSOpenGLCPSurfaceOpacity);
  EXPECT_EQ(lp::headless::swapInterval(ctx), 1);
  EXPECT_FALSE(lp::headless::surfaceOpaque(ctx));
  GLint read = -1;
  context->getValues(&read, NSOpenGLCPSurfaceOpacity);
  EXPECT_EQ(read, 0);

  Ref<NSView> view = NSView::create(NSMakeRect(0, 0, 64, 48));
  Ref<NSWindow> window = windowWithContent(view, 64, 48);
  context->setView(view);
  EXPECT_EQ(context->view(), view.get());
  EXPECT_EQ(lp::cgl::drawableSize(ctx), CGSize({64, 48}));

  clearToRed(ctx);
  const lp::headless::Pixels drawn = lp::headless::readDrawablePixels(ctx);
  ASSERT_EQ(drawn.width, 64);
  EXPECT_EQ(drawn.at(0, 0), kRed);
  EXPECT_EQ(drawn.at(63, 47), kRed);
  EXPECT_EQ(lp::headless::presentCount(ctx), 0);

  context->flushBuffer();
  EXPECT_EQ(lp::headless::presentCount(ctx), 1);
  EXPECT_EQ(lp::headless::readPresentedPixels(ctx).at(32, 24), kRed);

  // The frame loop resolves flushBuffer once and calls it directly.
  IMP flush = context->methodForSelector(LP_SEL("flushBuffer"));
  ASSERT_NE(flush, nullptr);
  lp::rt::callIMP<void>(flush, context.get(), LP_SEL("flushBuffer"));
  EXPECT_EQ(lp::headless::presentCount(ctx), 2);
  NSOpenGLContext::clearCurrentContext();
}

TEST_F(HeadlessGL, MultisampleContextPresentsWhenTheFormatExists) {
  Ref<NSOpenGLPixelFormat> format = NSOpenGLPixelFormat::createWithAttributes(kMultisample);
  if (!format) GTEST_SKIP() << "this renderer gives no 4-sample format";
  Ref<NSOpenGLContext> context = NSOpenGLContext::createWithFormat(format, nullptr);
  ASSERT_TRUE(context);
  Ref<NSView> view = NSView::create(NSMakeRect(0, 0, 32, 32));
  Ref<NSWindow> window = windowWithContent(view, 32, 32);
  context->setView(view);
  clearToRed(context->CGLContextObj());
  lp::gl::enable(context->CGLContextObj(), lp::gl::kMultisample);
  context->flushBuffer();
  EXPECT_EQ(lp::headless::readPresentedPixels(context->CGLContextObj()).at(16, 16), kRed);
  NSOpenGLContext::clearCurrentContext();
}

TEST_F(HeadlessGL, ContextFollowsItsViewIntoAWindowAndThroughResizes) {
  Ref<NSOpenGLContext> context =
      NSOpenGLContext::createWithFormat(NSOpenGLPixelFormat::createWithAttributes(kPlain), nullptr);
  ASSERT_TRUE(context);
  CGLContextObj ctx = context->CGLContextObj();

  // A view outside any window has no drawable yet.
  Ref<NSView> view = NSView::create(NSMakeRect(0, 0, 40, 30));
  context->setView(view);
  EXPECT_EQ(lp::cgl::drawable(ctx), nullptr);
  EXPECT_EQ(lp::cgl::drawableSize(ctx), CGSize{});

  Ref<NSWindow> window = windowWithContent(view, 40, 30);
  context->update();
  EXPECT_EQ(lp::cgl::drawable(ctx), window->nativeWindow());
  EXPECT_EQ(lp::cgl::drawableSize(ctx), CGSize({40, 30}));

  window->setContentSize(NSMakeSize(100, 50));
  context->update();
  EXPECT_EQ(lp::cgl::drawableSize(ctx), CGSize({100, 50}));
  clearToRed(ctx);
  EXPECT_EQ(lp::headless::readDrawablePixels(ctx).at(99, 49), kRed);

  context->setView(nullptr);
  EXPECT_EQ(context->view(), nullptr);
  EXPECT_EQ(lp::cgl::drawable(ctx), nullptr);
  NSOpenGLContext::clearCurrentContext();
}

TEST_F(HeadlessGL, TheFirstDrawableGivesTheViewportItsSize) {
  // The context exists before its window, so it was first current on a
  // stand-in surface; drawing must still cover the whole window at once.
  Ref<NSOpenGLContext> context =
      NSOpenGLContext::createWithFormat(NSOpenGLPixelFormat::createWithAttributes(kPlain), nullptr);
  ASSERT_TRUE(context);
  Ref<NSView> view = NSView::create(NSMakeRect(0, 0, 64, 48));
  Ref<NSWindow> window = windowWithContent(view, 64, 48);
  context->setView(view);
  context->makeCurrentContext();
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 48);
  // Later drawables leave the viewport to the owner (it follows resizes itself).
  window->setContentSize(NSMakeSize(100, 50));
  context->update();
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 64);
  context->setView(nullptr);
  NSOpenGLContext::clearCurrentContext();
}

TEST_F(HeadlessGL, ContextNeedsAFormatAndMayShare) {
  EXPECT_FALSE(NSOpenGLContext::createWithFormat(nullptr, nullptr));
  Ref<NSOpenGLPixelFormat> format = NSOpenGLPixelFormat::createWithAttributes(kPlain);
  Ref<NSOpenGLContext> first = NSOpenGLContext::createWithFormat(format, nullptr);
  ASSERT_TRUE(first);
  Ref<NSOpenGLContext> second = NSOpenGLContext::createWithFormat(format, first);
  ASSERT_TRUE(second);
  EXPECT_NE(first->CGLContextObj(), second->CGLContextObj());

  second->makeCurrentContext();
  EXPECT_EQ(CGLGetCurrentContext(), second->CGLContextObj());
  NSOpenGLContext::clearCurrentContext();
  EXPECT_EQ(CGLGetCurrentContext(), nullptr);
}

}  // namespace
