#include "platform/composer/patches/image_texture.h"

#include "platform/appkit/ns_image.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

ImageTexture::~ImageTexture() {
  if (texture_) glDeleteTextures(1, &texture_);
}

lp::shaders::ImageRef ImageTexture::update(NSObject* value) {
  if (value == image_.get()) return ref_;
  image_ = value;
  const auto* image = lp::as<NSImage>(value);
  if (!image) {
    ref_ = {};
    return ref_;
  }
  const lp::RasterImage& pixels = image->pixels();
  if (!texture_) glGenTextures(1, &texture_);
  GLint previous = 0;
  GLint alignment = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width, pixels.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels.rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  ref_ = lp::shaders::ImageRef{texture_, pixels.width, pixels.height, true};
  return ref_;
}

}  // namespace lp::composer
