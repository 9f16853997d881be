// Images from outside (saved inputs, imported images, dropped files): every
// codec behind decodeImage, and encoding what decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/appkit/media/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  lp::Result<lp::RasterImage> image = lp::decodeImage(bytes, size);
  if (!image) return 0;
  if (image->rgba.size() != static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4) {
    std::abort();
  }
  // Only small images go round again, to keep each run short.
  if (image->rgba.size() <= (1u << 16)) {
    const lp::Result<std::vector<std::uint8_t>> tiff = lp::encodeTiff(*image);
    if (!tiff) std::abort();
    lp::Result<lp::RasterImage> again = lp::decodeImage(tiff->data(), tiff->size());
    if (!again || again->rgba != image->rgba) std::abort();
  }
  return 0;
}
