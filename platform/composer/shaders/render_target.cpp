#include "platform/composer/shaders/render_target.h"

#include <utility>

#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/shader_value.h"

namespace lp::shaders {

RenderTarget::~RenderTarget() { release(); }

RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : texture_(std::exchange(other.texture_, 0)),
      framebuffer_(std::exchange(other.framebuffer_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      float_(std::exchange(other.float_, false)),
      generation_(std::exchange(other.generation_, 0)) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  if (this != &other) {
    release();
    texture_ = std::exchange(other.texture_, 0);
    framebuffer_ = std::exchange(other.framebuffer_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    float_ = std::exchange(other.float_, false);
    generation_ = std::exchange(other.generation_, 0);
  }
  return *this;
}

void RenderTarget::markWritten() { generation_ = nextTextureGeneration(); }

void RenderTarget::release() {
  if (framebuffer_ != 0) {
    glDeleteFramebuffers(1, &framebuffer_);
  }
  if (texture_ != 0) {
    glDeleteTextures(1, &texture_);
  }
  texture_ = 0;
  framebuffer_ = 0;
  width_ = 0;
  height_ = 0;
  float_ = false;
  generation_ = 0;
}

bool RenderTarget::ensure(int width, int height, bool isFloat) {
  if (valid() && width == width_ && height == height_ && isFloat == float_) {
    return false;
  }
  release();

  GLint previousTexture = 0;
  GLint previousDraw = 0;
  GLint previousRead = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);

  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, isFloat ? GL_RGBA32F : GL_RGBA8, width, height, 0, GL_RGBA,
               isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  setTextureSampling();

  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLfloat clearColor[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    if (scissor) {
      glEnable(GL_SCISSOR_TEST);
    }
  }

  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));

  if (!complete) {
    release();
    return false;
  }
  width_ = width;
  height_ = height;
  float_ = isFloat;
  markWritten();
  return true;
}

CubeRenderTarget::~CubeRenderTarget() { release(); }

CubeRenderTarget::CubeRenderTarget(CubeRenderTarget&& other) noexcept { *this = std::move(other); }

CubeRenderTarget& CubeRenderTarget::operator=(CubeRenderTarget&& other) noexcept {
  if (this != &other) {
    release();
    texture_ = std::exchange(other.texture_, 0);
    for (int face = 0; face < 6; ++face) {
      framebuffers_[face] = std::exchange(other.framebuffers_[face], 0);
    }
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void CubeRenderTarget::release() {
  for (unsigned int& framebuffer : framebuffers_) {
    if (framebuffer != 0) {
      glDeleteFramebuffers(1, &framebuffer);
      framebuffer = 0;
    }
  }
  if (texture_ != 0) {
    glDeleteTextures(1, &texture_);
    texture_ = 0;
  }
  size_ = 0;
}

void CubeRenderTarget::ensure(int size) {
  if (valid() && size == size_) {
    return;
  }
  release();
  GLint previousTexture = 0;
  GLint previousDraw = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previousTexture);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLfloat clearColor[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture_);
  bool complete = true;
  for (int face = 0; face < 6 && complete; ++face) {
    const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face);
    glTexImage2D(target, 0, GL_RGBA32F, size, size, 0, GL_RGBA, GL_FLOAT, nullptr);
    glGenFramebuffers(1, &framebuffers_[face]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers_[face]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture_, 0);
    complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
      glClear(GL_COLOR_BUFFER_BIT);
    }
  }
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  if (scissor) {
    glEnable(GL_SCISSOR_TEST);
  }
  glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(previousTexture));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
  if (!complete) {
    release();
    return;
  }
  size_ = size;
}

}  // namespace lp::shaders
