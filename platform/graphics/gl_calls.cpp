#include "platform/graphics/gl_calls.h"

#include "platform/graphics/gl_service.h"
#include "platform/runtime/lp_assert.h"

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace lp::gl {
namespace {

bool makeCurrentHere(CGLContextObj ctx) {
  LP_ASSERT(ctx != nullptr, "GL: a call named no context");
  return CGLGetCurrentContext() == ctx || CGLSetCurrentContext(ctx) == kCGLNoError;
}

}  // namespace

void clearColor(CGLContextObj ctx, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  if (!makeCurrentHere(ctx)) {
    return;
  }
  glClearColor(red, green, blue, alpha);
}

void clear(CGLContextObj ctx, GLbitfield mask) {
  if (!makeCurrentHere(ctx)) {
    return;
  }
  glClear(mask);
}

void enable(CGLContextObj ctx, GLenum capability) {
  if (!makeCurrentHere(ctx)) {
    return;
  }
  glEnable(capability);
}

void disable(CGLContextObj ctx, GLenum capability) {
  if (!makeCurrentHere(ctx)) {
    return;
  }
  glDisable(capability);
}

void viewport(CGLContextObj ctx, GLint x, GLint y, GLsizei width, GLsizei height) {
  if (!makeCurrentHere(ctx)) {
    return;
  }
  glViewport(x, y, width, height);
}

void flush(CGLContextObj ctx) {
  if (!makeCurrentHere(ctx)) {
    return;
  }
  glFlush();
}

unsigned bindDrawableFramebuffer(CGLContextObj ctx) {
  if (!makeCurrentHere(ctx)) {
    return 0;
  }
  const unsigned name = glService().defaultFramebuffer(*backendContext(ctx));
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  return name;
}

std::vector<std::uint8_t> readDrawablePixels(CGLContextObj ctx, int width, int height) {
  if (width <= 0 || height <= 0 || !makeCurrentHere(ctx)) {
    return {};
  }
  GLint framebuffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, glService().defaultFramebuffer(*backendContext(ctx)));
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  return pixels;
}

void drawPixelsOver(CGLContextObj ctx, int x, int y, int width, int height, const std::uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba || !makeCurrentHere(ctx)) {
    return;
  }
  const CGSize size = glService().drawableSize(*backendContext(ctx));
  const int drawableWidth = static_cast<int>(size.width), drawableHeight = static_cast<int>(size.height);
  // The part inside the drawable: skipped columns and rows on the left and
  // bottom, cut ones on the right and top.
  const int skipX = x < 0 ? -x : 0, skipY = y < 0 ? -y : 0;
  const int shownWidth = std::min(width - skipX, drawableWidth - std::max(x, 0));
  const int shownHeight = std::min(height - skipY, drawableHeight - std::max(y, 0));
  if (shownWidth <= 0 || shownHeight <= 0) {
    return;
  }
  GLint framebuffer = 0, program = 0, source = 0, destination = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  glGetIntegerv(GL_BLEND_DST_RGB, &destination);
  const GLboolean blending = glIsEnabled(GL_BLEND);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glService().defaultFramebuffer(*backendContext(ctx)));
  glUseProgram(0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipX);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skipY);
  glWindowPos2i(std::max(x, 0), std::max(y, 0));
  glDrawPixels(shownWidth, shownHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glBlendFunc(static_cast<GLenum>(source), static_cast<GLenum>(destination));
  if (!blending) {
    glDisable(GL_BLEND);
  }
  glUseProgram(static_cast<GLuint>(program));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  // Blending the block's alpha with the frame's lowers it where the block
  // is partly covered, so the frame may no longer be opaque.
  lp::cgl::setFrameOpaque(ctx, false);
}

}  // namespace lp::gl
