#include "platform/appkit/app/application_icon.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/value_conversions.h"

namespace lp::appkit {
namespace {

// `source` scaled to fit a `side` x `side` square and centred in it, each
// target pixel the average of the source area it covers, weighted by alpha
// so that transparent pixels lend no colour.
RasterImage scaledIntoSquare(const RasterImage& source, int side) {
  RasterImage out{side, side, std::vector<uint8_t>(std::size_t(side) * std::size_t(side) * 4, 0)};
  const double scale = double(side) / std::max(source.width, source.height);
  const int w = std::max(1, int(std::lround(source.width * scale)));
  const int h = std::max(1, int(std::lround(source.height * scale)));
  const int x0 = (side - w) / 2, y0 = (side - h) / 2;
  for (int y = 0; y < h; ++y) {
    const double sy0 = y / scale, sy1 = std::min<double>(source.height, (y + 1) / scale);
    for (int x = 0; x < w; ++x) {
      const double sx0 = x / scale, sx1 = std::min<double>(source.width, (x + 1) / scale);
      double sum[4] = {0, 0, 0, 0}, area = 0;
      for (int sy = int(sy0); sy < int(std::ceil(sy1)); ++sy) {
        const double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
        for (int sx = int(sx0); sx < int(std::ceil(sx1)); ++sx) {
          const double wx = std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0);
          const uint8_t* p = &source.rgba[(std::size_t(sy) * std::size_t(source.width) + std::size_t(sx)) * 4];
          const double weight = wx * wy, alpha = p[3] / 255.0;
          for (int k = 0; k < 3; ++k) sum[k] += p[k] * alpha * weight;
          sum[3] += alpha * weight;
          area += weight;
        }
      }
      uint8_t* q = &out.rgba[(std::size_t(y0 + y) * std::size_t(side) + std::size_t(x0 + x)) * 4];
      if (area <= 0 || sum[3] <= 0) continue;
      for (int k = 0; k < 3; ++k) q[k] = uint8_t(std::clamp(std::lround(sum[k] / sum[3]), 0L, 255L));
      q[3] = uint8_t(std::clamp(std::lround(sum[3] / area * 255.0), 0L, 255L));
    }
  }
  return out;
}

}  // namespace

std::vector<RasterImage> iconSizesFor(const RasterImage& icon) {
  std::vector<RasterImage> sizes;
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != std::size_t(icon.width) * std::size_t(icon.height) * 4) {
    return sizes;
  }
  const int own = std::max(icon.width, icon.height);
  for (int side : kIconSizes) {
    if (side <= own || (sizes.empty() && side == kIconSizes[std::size(kIconSizes) - 1])) {
      sizes.push_back(scaledIntoSquare(icon, side));
    }
  }
  return sizes;
}

std::vector<RasterImage> applicationIconFor(const NSBundle* bundle) {
  if (!bundle) return {};
  const auto* name = lp::as<NSString>(bundle->objectForInfoDictionaryKey("CFBundleIconFile"));
  if (!name || name->length() == 0) return {};
  std::string file = name->str();
  // A name, not a path: the icon is one of the bundle's own resources.
  if (file.find('/') != std::string::npos || file == "." || file == "..") {
    NSLog(LP_STR("The icon %@ is not a file name in the bundle's Resources; the application has no icon"), name);
    return {};
  }
  if (file.find('.') == std::string::npos) file += ".png";
  NSString* resources = bundle->resourcePath();
  const Ref<NSData> data =
      resources ? NSData::dataWithContentsOfFile(resources->stringByAppendingPathComponent(std::string_view(file)))
                : nullptr;
  if (!data) {
    NSLog(LP_STR("The icon %@ cannot be read; the application has no icon"), NSString::create(file).get());
    return {};
  }
  const Result<RasterImage> icon = decodeImage(data->bytes(), data->length());
  if (!icon) {
    NSLog(LP_STR("The icon %@ cannot be used (%@); the application has no icon"), NSString::create(file).get(),
          NSString::create(icon.error()).get());
    return {};
  }
  return iconSizesFor(icon.value());
}

}  // namespace lp::appkit
