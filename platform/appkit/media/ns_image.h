// NSImage: an immutable bitmap image, the value that image inputs of a
// composition carry, that the parameter panel saves as TIFF and that the
// image well of a parameter view shows.
//
// What the caller may rely on:
//  - An image always holds pixels: every factory answers nil rather than an
//    empty image when the bytes do not decode (see image_codec.h for the
//    formats and limits), so a non-nil image has a positive size.
//  - size() is in points, one point to one pixel.
//  - pixels() is 8-bit RGBA, straight alpha, top row first, rows packed:
//    what the composer uploads as a texture without converting.
//  - TIFFRepresentation() encodes the pixels afresh; decoding it with
//    createWithData() gives back the same pixels.
//  - The image never changes after it is made, so any thread may read it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/appkit/media/image_codec.h"
#include "platform/foundation/ns_geometry.h"
#include "platform/runtime/ns_object.h"

class NSData;
class NSString;

class NSImage : public NSObject {
  LP_OBJC_CLASS(NSImage)
 public:
  // initWithData: an image decoded from TIFF, PNG, JPEG, BMP or GIF bytes;
  // nil for nil, empty or undecodable data. `error`, when given, receives
  // the reason for a nil answer in one line.
  static Ref<NSImage> createWithData(const NSData* data, std::string* error = nullptr);
  // initWithContentsOfFile: the image in a file; nil when the file cannot
  // be read or does not decode.
  static Ref<NSImage> createWithContentsOfFile(const NSString* path, std::string* error = nullptr);
  // An image holding pixels made in memory; nil when `pixels` is not well
  // formed (a side not positive or above the codec's limits, or rgba not
  // width * height * 4 bytes).
  static Ref<NSImage> createWithPixels(lp::RasterImage pixels, std::string* error = nullptr);

  NSSize size() const { return NSMakeSize(pixels_.width, pixels_.height); }
  int pixelsWide() const { return pixels_.width; }
  int pixelsHigh() const { return pixels_.height; }
  const lp::RasterImage& pixels() const { return pixels_; }

  // The image as TIFF (RGBA, unassociated alpha); nil only when encoding
  // fails, which for a well-formed image means libtiff ran out of memory.
  Ref<NSData> TIFFRepresentation() const;

  std::string descriptionString() const override;

  // For makeRef; use the factories, which refuse what does not decode.
  explicit NSImage(lp::RasterImage pixels) : pixels_(std::move(pixels)) {}

 private:
  lp::RasterImage pixels_;
};
