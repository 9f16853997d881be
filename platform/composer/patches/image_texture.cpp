#include "platform/composer/patches/image_texture.h"

#include "platform/appkit/media/ns_image.h"
#include "platform/composer/media/texture_image.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

lp::shaders::ImageRef ImageTexture::update(NSObject* value, double time) {
  if (movie_ && value == image_.get()) return movie_->update(time, {});
  if (value == image_.get()) return ref_;
  image_ = value;
  movie_.reset();
  ref_ = {};
  if (const auto* texture = lp::as<TextureImage>(value)) {
    ref_ = texture->ref();
  } else if (const auto* image = lp::as<NSImage>(value)) {
    const lp::RasterImage& pixels = image->pixels();
    texture_.upload(pixels.width, pixels.height, pixels.rgba.data());
    ref_ = lp::shaders::ImageRef{texture_.id(), pixels.width, pixels.height, true, texture_.generation()};
  } else if (const auto* url = lp::as<NSURL>(value); url && url->isFileURL()) {
    MediaSource source;
    source.url = url->path()->str();
    source.label = "VideoFile";
    movie_ = std::make_unique<VideoPlayback>(std::move(source));
    return movie_->update(time, {});
  }
  return ref_;
}

}  // namespace lp::composer
