#include "platform/composer/patches/image_texture.h"

#include "platform/appkit/media/ns_image.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

lp::shaders::ImageRef ImageTexture::update(NSObject* value) {
  if (value == image_.get()) return ref_;
  image_ = value;
  const auto* image = lp::as<NSImage>(value);
  if (!image) {
    ref_ = {};
    return ref_;
  }
  const lp::RasterImage& pixels = image->pixels();
  texture_.upload(pixels.width, pixels.height, pixels.rgba.data());
  ref_ = lp::shaders::ImageRef{texture_.id(), pixels.width, pixels.height, true};
  return ref_;
}

}  // namespace lp::composer
