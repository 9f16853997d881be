#include "platform/composer/appkit_values.h"

#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/composer/media/texture_image.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {
bool isNumber(const NSObject* value) { return lp::as<NSNumber>(value) != nullptr; }
}  // namespace

Ref<NSObject> makeColor(const Rgba& c) { return NSColor::colorWithCalibratedRed(c.red, c.green, c.blue, c.alpha); }

bool isColor(const NSObject* value) { return lp::as<NSColor>(value) != nullptr; }

std::optional<Rgba> colorComponents(const NSObject* value) {
  const auto* color = lp::as<NSColor>(value);
  if (!color) return std::nullopt;
  Rgba c;
  color->getRed(&c.red, &c.green, &c.blue, &c.alpha);
  return c;
}

Ref<NSObject> colorFromValue(NSObject* value) {
  if (isColor(value)) return Ref<NSObject>(value);
  if (const auto* array = lp::as<NSArray>(value)) {
    const NSUInteger n = array->count();
    if (n < 3 || n > 4) return nullptr;
    for (NSUInteger i = 0; i < n; ++i) {
      if (!isNumber(array->objectAtIndex(i))) return nullptr;
    }
    return makeColor(Rgba{lp::doubleValue(array->objectAtIndex(0)), lp::doubleValue(array->objectAtIndex(1)),
                          lp::doubleValue(array->objectAtIndex(2)),
                          n == 4 ? lp::doubleValue(array->objectAtIndex(3)) : 1.0});
  }
  if (const auto* dict = lp::as<NSDictionary>(value)) {
    NSObject* r = dict->objectForKey("red");
    NSObject* g = dict->objectForKey("green");
    NSObject* b = dict->objectForKey("blue");
    NSObject* a = dict->objectForKey("alpha");
    if (!isNumber(r) || !isNumber(g) || !isNumber(b) || (a && !isNumber(a))) return nullptr;
    return makeColor(Rgba{lp::doubleValue(r), lp::doubleValue(g), lp::doubleValue(b), a ? lp::doubleValue(a) : 1.0});
  }
  return nullptr;
}

bool isImage(const NSObject* value) { return lp::as<NSImage>(value) != nullptr; }

Ref<NSObject> imageFromValue(NSObject* value) {
  if (isImage(value) || lp::as<TextureImage>(value)) return Ref<NSObject>(value);
  if (const auto* url = lp::as<NSURL>(value)) return url->isFileURL() ? Ref<NSObject>(value) : nullptr;
  if (const auto* data = lp::as<NSData>(value)) return NSImage::createWithData(data);
  return nullptr;
}

}  // namespace lp::composer
