#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/backends/headless/egl_offscreen_context.h"

namespace lp::headless {
namespace {

// The pixel a fresh context clears a 1x1 framebuffer of its own to.
std::array<std::uint8_t, 4> clearedPixel(EglOffscreenContext& context, float red) {
  std::array<std::uint8_t, 4> pixel{};
  if (!context.makeCurrent()) {
    ADD_FAILURE() << "the context cannot be made current";
    return pixel;
  }
  GLuint texture = 0;
  GLuint framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glClearColor(red, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  context.releaseCurrent();
  return pixel;
}

// Each context here is the process's only one while it lives, so every
// cycle drops the last context on the display. A display ended with it
// would unload the driver each time (in the address-sanitizer build, the
// driver's lost tables are reported as leaks).
TEST(EglDisplayTest, ContextsMadeAfterTheLastOneWentStillRender) {
  std::string error;
  if (!EglOffscreenContext::create(nullptr, &error)) {
    GTEST_SKIP() << "no offscreen OpenGL context: " << error;
  }
  const float reds[] = {0.0f, 1.0f, 0.0f};
  for (float red : reds) {
    SCOPED_TRACE(red);
    auto context = EglOffscreenContext::create(nullptr, &error);
    ASSERT_TRUE(context) << error;
    const std::array<std::uint8_t, 4> expected{static_cast<std::uint8_t>(red * 255), 0, 255, 255};
    EXPECT_EQ(clearedPixel(*context, red), expected);
  }
}

}  // namespace
}  // namespace lp::headless
