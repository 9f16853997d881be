#include "platform/composer/shaders/gl_texture.h"

#include <utility>

#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/shader_value.h"

namespace lp::shaders {
namespace {

// Binds `texture` to `target` with tightly packed rows of `rowLength`
// pixels (0: the upload's width) for an upload, and puts the caller's
// binding and unpack state back afterwards.
class UploadScope {
 public:
  UploadScope(GLenum target, GLenum binding, GLuint texture, GLint rowLength) : target_(target) {
    glGetIntegerv(binding, &previous_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glBindTexture(target, texture);
  }
  ~UploadScope() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength_);
    glBindTexture(target_, static_cast<GLuint>(previous_));
  }
  UploadScope(const UploadScope&) = delete;
  UploadScope& operator=(const UploadScope&) = delete;

 private:
  GLenum target_;
  GLint previous_ = 0;
  GLint alignment_ = 4;
  GLint rowLength_ = 0;
};

}  // namespace

GlTexture::~GlTexture() {
  if (texture_ != 0) {
    glDeleteTextures(1, &texture_);
  }
}

GlTexture::GlTexture(GlTexture&& other) noexcept
    : texture_(std::exchange(other.texture_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      float_(std::exchange(other.float_, false)),
      generation_(std::exchange(other.generation_, 0)) {}

GlTexture& GlTexture::operator=(GlTexture&& other) noexcept {
  if (this != &other) {
    if (texture_ != 0) {
      glDeleteTextures(1, &texture_);
    }
    texture_ = std::exchange(other.texture_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    float_ = std::exchange(other.float_, false);
    generation_ = std::exchange(other.generation_, 0);
  }
  return *this;
}

void GlTexture::upload(int width, int height, const void* pixels) { store(width, height, false, pixels); }

void GlTexture::uploadFloat(int width, int height, const float* pixels) { store(width, height, true, pixels); }

void GlTexture::store(int width, int height, bool isFloat, const void* pixels) {
  if (texture_ == 0) {
    glGenTextures(1, &texture_);
  }
  UploadScope scope(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, texture_, 0);
  const GLenum type = isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE;
  if (width == width_ && height == height_ && isFloat == float_) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, type, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, isFloat ? GL_RGBA32F : GL_RGBA8, width, height, 0, GL_RGBA, type, pixels);
    setTextureSampling();
    width_ = width;
    height_ = height;
    float_ = isFloat;
  }
  generation_ = nextTextureGeneration();
}

GlCubeTexture::~GlCubeTexture() {
  if (texture_ != 0) {
    glDeleteTextures(1, &texture_);
  }
}

GlCubeTexture::GlCubeTexture(GlCubeTexture&& other) noexcept
    : texture_(std::exchange(other.texture_, 0)), generation_(std::exchange(other.generation_, 0)) {}

GlCubeTexture& GlCubeTexture::operator=(GlCubeTexture&& other) noexcept {
  if (this != &other) {
    if (texture_ != 0) {
      glDeleteTextures(1, &texture_);
    }
    texture_ = std::exchange(other.texture_, 0);
    generation_ = std::exchange(other.generation_, 0);
  }
  return *this;
}

void GlCubeTexture::upload(int size, const void* const faces[6], int strideBytes) {
  if (texture_ == 0) {
    glGenTextures(1, &texture_);
  }
  UploadScope scope(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, texture_, strideBytes / 4);
  for (int face = 0; face < 6; ++face) {
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_RGBA8, size, size, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, faces[face]);
  }
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  generation_ = nextTextureGeneration();
}

void setTextureSampling() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace lp::shaders
