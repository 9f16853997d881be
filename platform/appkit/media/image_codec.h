// Image decoding and encoding for the image classes of appkit.
//
// NSImage keeps its pixels as a RasterImage: it is built from whatever bytes
// initWithData: is handed and hands back TIFF from TIFFRepresentation. This
// file knows nothing of the object layer; it turns bytes into pixels and
// pixels into TIFF bytes.
//
// What the caller may rely on:
//  - Decoding recognises TIFF (any layout libtiff can turn into RGBA), PNG,
//    JPEG, BMP and GIF (first frame only), by their leading bytes. Anything
//    else is refused, so that stray bytes never pass for an image.
//  - Every failure (empty, truncated or corrupt data, an unknown format, an
//    image larger than the limits below) gives std::nullopt and, when asked
//    for, a one-line reason naming the format. Nothing is printed, nothing
//    aborts. Both functions may be called from any thread.
//  - A decoded image is 8-bit RGBA, straight (not premultiplied) alpha, top
//    row first, rows packed without padding: rgba.size() == width*height*4.
//  - A decoded image is in sRGB: one that embeds an RGB or grey ICC profile
//    (PNG iCCP, JPEG APP2, the TIFF tag) is converted from it, perceptual
//    intent; one without a profile, or with one that cannot be used, is
//    taken as sRGB already.
//  - encodeTiff writes RGBA, 8 bits a sample, the fourth sample declared as
//    unassociated alpha, Deflate-compressed (LZW where libtiff was built
//    without zlib). Decoding what it wrote gives back the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/result.h"

namespace lp {

struct RasterImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // 8-bit RGBA, straight alpha, top row first
};

// No side may exceed kMaxImageSide pixels, and the RGBA pixels may not take
// more than kMaxImageBytes (so a 16384-wide image is at most 4096 rows
// high). A header claiming more is taken for corrupt or hostile, before any
// pixel memory is allocated.
inline constexpr int kMaxImageSide = 16384;
inline constexpr size_t kMaxImageBytes = size_t{256} << 20;

// Decodes one image, or says in one line why it cannot.
Result<RasterImage> decodeImage(const uint8_t* data, size_t size);

// Encodes `image` as a single-page TIFF. An image that is not well formed
// (a side not positive or above the limits, or rgba of the wrong size) or a
// failure inside libtiff is a failure with its reason.
Result<std::vector<uint8_t>> encodeTiff(const RasterImage& image);

// Encodes `image` as an 8-bit RGBA PNG, the same way as encodeTiff refuses
// what is not well formed. The same pixels always give the same bytes.
Result<std::vector<uint8_t>> encodePng(const RasterImage& image);

}  // namespace lp
