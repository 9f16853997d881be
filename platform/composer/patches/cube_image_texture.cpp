#include "platform/composer/patches/cube_image_texture.h"

#include "platform/appkit/media/ns_image.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

lp::shaders::ImageRef CubeImageTexture::update(NSObject* value) {
  if (value == image_.get()) return ref_;
  image_ = value;
  ref_ = {};
  const auto* image = lp::as<NSImage>(value);
  if (!image) return ref_;
  const lp::RasterImage& pixels = image->pixels();
  const bool strip = pixels.width == 6 * pixels.height;
  if (!strip && pixels.width != pixels.height) return ref_;
  const int size = pixels.height;
  const std::size_t faceBytes = static_cast<std::size_t>(size) * 4;
  const void* faces[6];
  for (int face = 0; face < 6; ++face) faces[face] = pixels.rgba.data() + (strip ? faceBytes * face : 0);
  texture_.upload(size, faces, pixels.width * 4);
  ref_ = lp::shaders::ImageRef{texture_.id(), size, size, false, texture_.generation()};
  return ref_;
}

}  // namespace lp::composer
