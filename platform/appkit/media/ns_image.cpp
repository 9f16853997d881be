#include "platform/appkit/media/ns_image.h"

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_string.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSImage, NSObject)

namespace {

bool wellFormed(const lp::RasterImage& p, std::string* error) {
  const bool sidesOk = p.width > 0 && p.height > 0 && p.width <= lp::kMaxImageSide && p.height <= lp::kMaxImageSide;
  const size_t bytes = sidesOk ? size_t(p.width) * size_t(p.height) * 4 : 0;
  if (!sidesOk || bytes > lp::kMaxImageBytes) {
    if (error) *error = "NSImage: image size out of range";
    return false;
  }
  if (p.rgba.size() != bytes) {
    if (error) *error = "NSImage: pixel buffer does not match the image size";
    return false;
  }
  return true;
}

}  // namespace

Ref<NSImage> NSImage::createWithData(const NSData* data, std::string* error) {
  if (!data || data->length() == 0) {
    if (error) *error = "NSImage: no data";
    return nullptr;
  }
  lp::Result<lp::RasterImage> decoded = lp::decodeImage(data->bytes(), data->length());
  if (!decoded) {
    if (error) *error = decoded.error();
    return nullptr;
  }
  return makeRef<NSImage>(std::move(*decoded));
}

Ref<NSImage> NSImage::createWithContentsOfFile(const NSString* path, std::string* error) {
  Ref<NSData> data = path ? NSData::dataWithContentsOfFile(path) : nullptr;
  if (!data) {
    if (error) *error = "NSImage: cannot read " + (path ? path->str() : std::string("(null)"));
    return nullptr;
  }
  return createWithData(data, error);
}

Ref<NSImage> NSImage::createWithPixels(lp::RasterImage pixels, std::string* error) {
  if (!wellFormed(pixels, error)) return nullptr;
  return makeRef<NSImage>(std::move(pixels));
}

Ref<NSData> NSImage::TIFFRepresentation() const {
  lp::Result<std::vector<uint8_t>> tiff = lp::encodeTiff(pixels_);
  if (!tiff) return nullptr;
  return NSData::dataWithVector(std::move(*tiff));
}

std::string NSImage::descriptionString() const {
  return "<NSImage " + std::to_string(pixels_.width) + " x " + std::to_string(pixels_.height) + ">";
}
