#include "tests/unit/composer/renderer_test_support.h"

#include <cstdlib>

#include "platform/backends/headless/headless_gl_service.h"
#include "tests/unit/composer/composition_test_support.h"

namespace lp::composer::testing {

namespace {
const CGLPixelFormatAttribute kPlainList[] = {73, 72, 5, 12, 24, 0};
}

void RendererTest::SetUp() {
  // These tests read pixels back from the headless backend's drawables
  // (installed by their main).
  CGLPixelFormatObj format = nullptr;
  GLint count = 0;
  if (CGLChoosePixelFormat(kPlainList, &format, &count) != kCGLNoError || !format) {
    GTEST_SKIP() << "no pixel format on this backend";
  }
  const CGLError made = CGLCreateContext(format, nullptr, &context_);
  CGLDestroyPixelFormat(format);
  if (made != kCGLNoError || !context_) GTEST_SKIP() << "no OpenGL context on this backend";
  auto* window = reinterpret_cast<lp::NativeWindow*>(&window_);
  lp::headless::setWindowPixelSize(window, kWidth, kHeight);
  ASSERT_EQ(lp::cgl::setDrawable(context_, window), kCGLNoError);
}

void RendererTest::TearDown() {
  if (!context_) return;
  CGLSetCurrentContext(nullptr);
  CGLDestroyContext(context_);
  lp::headless::setWindowPixelSize(reinterpret_cast<lp::NativeWindow*>(&window_), 0, 0);
}

Ref<QCRenderer> RendererTest::rendererForFixture(const std::string& name) {
  Ref<QCComposition> composition = QCComposition::compositionWithFile(NSString::create(fixturePath(name)));
  EXPECT_TRUE(composition) << name;
  return composition ? rendererFor(composition) : nullptr;
}

Ref<QCRenderer> RendererTest::rendererFor(QCComposition* composition) {
  return QCRenderer::createWithCGLContext(context_, nullptr, nullptr, composition);
}

Color8 RendererTest::pixel(int x, int y) const {
  const std::uint32_t p = lp::headless::readDrawablePixels(context_).at(x, y);
  return {int(p >> 24), int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

::testing::AssertionResult near(const Color8& a, const Color8& e, int tolerance) {
  if (std::abs(a.r - e.r) <= tolerance && std::abs(a.g - e.g) <= tolerance && std::abs(a.b - e.b) <= tolerance &&
      std::abs(a.a - e.a) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << a.r << ", " << a.g << ", " << a.b << ", " << a.a << ") is not within "
                                       << tolerance << " of (" << e.r << ", " << e.g << ", " << e.b << ", " << e.a
                                       << ")";
}

}  // namespace lp::composer::testing
