// A GL texture holding the pixels of an image port's NSImage, uploaded again
// only when the port's image changes. Used where the renderer's context is
// current; the texture goes with the object.
#pragma once

#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/shader_value.h"
#include "platform/runtime/ns_object.h"

namespace lp::composer {

class ImageTexture {
 public:
  ImageTexture() = default;
  ImageTexture(const ImageTexture&) = delete;
  ImageTexture& operator=(const ImageTexture&) = delete;

  // The texture for `image` (an NSImage, or nil for none): rows top first,
  // so flipped is true. ImageRef{} for no image.
  lp::shaders::ImageRef update(NSObject* image);

 private:
  Ref<NSObject> image_;
  lp::shaders::GlTexture texture_;
  lp::shaders::ImageRef ref_;
};

}  // namespace lp::composer
