// The SDL backend's background pass, drawn into a headless drawable: the
// window's colour under what the frame left transparent, nothing changed
// where it is opaque, and the frame's GL state as it was.
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/backends/sdl/background_pass.h"
#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_service.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct FakeWindow {
  int unused = 0;
};

constexpr int kSide = 16;

class BackgroundPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lp::headless::setWindowPixelSize(reinterpret_cast<lp::NativeWindow*>(&window_), kSide, kSide);
    const CGLPixelFormatAttribute attributes[] = {73, 72, 5, 12, 24, 0};
    ASSERT_EQ(CGLChoosePixelFormat(attributes, &pix_, nullptr), kCGLNoError);
    ASSERT_NE(pix_, nullptr);
    if (CGLCreateContext(pix_, nullptr, &ctx_) != kCGLNoError || ctx_ == nullptr) {
      GTEST_SKIP() << "no OpenGL context through EGL on this machine";
    }
    ASSERT_EQ(lp::cgl::setDrawable(ctx_, reinterpret_cast<lp::NativeWindow*>(&window_)), kCGLNoError);
    framebuffer_ = lp::glService().defaultFramebuffer(*lp::backendContext(ctx_));
  }
  void TearDown() override {
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(ctx_);
    CGLDestroyPixelFormat(pix_);
    lp::headless::setWindowPixelSize(reinterpret_cast<lp::NativeWindow*>(&window_), 0, 0);
  }

  FakeWindow window_;
  CGLPixelFormatObj pix_ = nullptr;
  CGLContextObj ctx_ = nullptr;
  unsigned framebuffer_ = 0;
  lp::sdl::BackgroundPass pass_;
};

bool near(std::uint32_t pixel, int r, int g, int b, int a) {
  const int got[4] = {int(pixel >> 24), int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
  const int want[4] = {r, g, b, a};
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > 2) return false;
  }
  return true;
}

TEST_F(BackgroundPassTest, TheColourGoesUnderWhatTheFrameLeftTransparent) {
  const struct {
    const char* name;
    float drawn[4];  // premultiplied
    int shown[4];
  } cases[] = {
      {"transparent: the background alone", {0, 0, 0, 0}, {0, 0, 255, 255}},
      {"half covered: half of each", {0.5f, 0, 0, 0.5f}, {128, 0, 128, 255}},
      {"opaque: unchanged", {0, 1, 0, 1}, {0, 255, 0, 255}},
  };
  for (const auto& c : cases) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glClearColor(c.drawn[0], c.drawn[1], c.drawn[2], c.drawn[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    pass_.draw(framebuffer_, 0, 0, 1, 1, kSide, kSide);
    const auto pixels = lp::headless::readDrawablePixels(ctx_);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kSide - 1, kSide - 1}}) {
      EXPECT_TRUE(near(pixels.at(x, y), c.shown[0], c.shown[1], c.shown[2], c.shown[3]))
          << c.name << " at " << x << ", " << y << ": " << std::hex << pixels.at(x, y);
    }
  }
}

// State a frame may leave that would keep the draw from covering the
// window: it is set aside for the pass and is back afterwards.
TEST_F(BackgroundPassTest, TheFramesStateIsSetAsideAndPutBack) {
  GLuint other = 0, texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &other);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glClearColor(0, 0, 0, 0);
  glClearDepth(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, other);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, 4, 4);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 2, 2);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);

  pass_.draw(framebuffer_, 0, 0, 1, 1, kSide, kSide);

  GLint bound = 0, viewport[4] = {}, program = -1, source = 0, destination = 0, equation = 0;
  GLboolean mask[4] = {};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &destination);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(static_cast<GLuint>(bound), other);
  EXPECT_EQ(viewport[2], 4);
  EXPECT_EQ(program, 0);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST) && glIsEnabled(GL_DEPTH_TEST) && glIsEnabled(GL_BLEND));
  EXPECT_EQ(source, GL_SRC_ALPHA);
  EXPECT_EQ(destination, GL_ONE);
  EXPECT_EQ(equation, GL_FUNC_REVERSE_SUBTRACT);
  EXPECT_EQ(mask[3], GL_FALSE);
  // And the pass covered the whole window all the same.
  const auto pixels = lp::headless::readDrawablePixels(ctx_);
  EXPECT_TRUE(near(pixels.at(kSide - 1, kSide - 1), 0, 0, 255, 255)) << std::hex << pixels.at(kSide - 1, kSide - 1);
  glDeleteFramebuffers(1, &other);
  glDeleteTextures(1, &texture);
}

}  // namespace
