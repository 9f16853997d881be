#include <gtest/gtest.h>

#include <thread>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "platform/backends/headless/egl_offscreen_context.h"

namespace lp::headless {
namespace {

std::unique_ptr<EglOffscreenContext> makeContext(const EglOffscreenContext* share, std::string& error) {
  return EglOffscreenContext::create(share, &error);
}

TEST(EglOffscreenContextTest, CurrentOnOneThreadAtATimeAndSharing) {
  std::string error;
  auto context = makeContext(nullptr, error);
  if (!context) {
    GTEST_SKIP() << "no offscreen OpenGL context: " << error;
  }
  EXPECT_GE(context->majorVersion() * 10 + context->minorVersion(), 33);
  EXPECT_NE(context->description().find("OpenGL"), std::string::npos);

  EXPECT_FALSE(context->isCurrent());
  ASSERT_TRUE(context->makeCurrent());
  EXPECT_TRUE(context->isCurrent());

  // Another thread cannot take it while this one holds it, and can once
  // it is released.
  bool takenElsewhere = true;
  std::thread([&] { takenElsewhere = context->makeCurrent(); }).join();
  EXPECT_FALSE(takenElsewhere);
  context->releaseCurrent();
  EXPECT_FALSE(context->isCurrent());
  std::thread([&] {
    takenElsewhere = context->makeCurrent();
    context->releaseCurrent();
  }).join();
  EXPECT_TRUE(takenElsewhere);

  // A texture made in one context is seen by a context sharing with it.
  ASSERT_TRUE(context->makeCurrent());
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glFlush();
  auto shared = makeContext(context.get(), error);
  ASSERT_TRUE(shared) << error;
  EXPECT_TRUE(context->isCurrent()) << "creating a context leaves the current one alone";
  ASSERT_TRUE(shared->makeCurrent());
  EXPECT_FALSE(context->isCurrent());
  EXPECT_EQ(glIsTexture(texture), GL_TRUE);
  auto separate = makeContext(nullptr, error);
  ASSERT_TRUE(separate) << error;
  ASSERT_TRUE(separate->makeCurrent());
  EXPECT_EQ(glIsTexture(texture), GL_FALSE);
  separate->releaseCurrent();
  // Releasing a context that is not current leaves the current one be.
  ASSERT_TRUE(shared->makeCurrent());
  context->releaseCurrent();
  EXPECT_TRUE(shared->isCurrent());
  shared->releaseCurrent();
}

}  // namespace
}  // namespace lp::headless
