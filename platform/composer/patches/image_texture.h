// The texture a shader samples for an image port's value: an NSImage's
// pixels, uploaded again only when the port's image changes; a source
// patch's TextureImage as it is; or, for a file URL (a movie dropped on an
// image well), the movie playing on the composition's clock, looped (see
// media/video_playback.h). Used where the renderer's context is current;
// the texture goes with the object.
#pragma once

#include <memory>

#include "platform/composer/media/video_playback.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/shader_value.h"
#include "platform/runtime/ns_object.h"

namespace lp::composer {

class ImageTexture {
 public:
  ImageTexture() = default;
  ImageTexture(const ImageTexture&) = delete;
  ImageTexture& operator=(const ImageTexture&) = delete;

  // The texture for `image` at render time `time`: rows top first, so
  // flipped is true. ImageRef{} for no image (nil, or a movie before its
  // first picture).
  lp::shaders::ImageRef update(NSObject* image, double time);

 private:
  Ref<NSObject> image_;
  lp::shaders::GlTexture texture_;
  lp::shaders::ImageRef ref_;
  std::unique_ptr<VideoPlayback> movie_;
};

}  // namespace lp::composer
