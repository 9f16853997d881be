#include "platform/graphics/color_matching.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace lp::color {
namespace {

// LittleCMS reports through a process-wide handler; its words would reach
// the terminal as a second, unformatted line beside the one we give.
const bool kQuiet = [] {
  cmsSetLogErrorHandler(nullptr);
  return true;
}();

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile openProfile(std::span<const std::uint8_t> icc) {
  (void)kQuiet;
  // LittleCMS takes the size as a 32-bit count; no real profile is near it.
  if (icc.empty() || icc.size() > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// Half a step of eight bits, in sixteen-bit units.
constexpr float kIdentityTolerance = 65535.0f / 255.0f / 2.0f;

}  // namespace

DisplayMatch matchSRGBToDisplay(std::span<const std::uint8_t> icc, int size) {
  DisplayMatch match;
  if (icc.empty()) return match;
  auto unusable = [&match](std::string reason) {
    match.kind = DisplayMatch::Kind::Unusable;
    match.reason = std::move(reason);
    return match;
  };
  Profile display = openProfile(icc);
  if (!display) return unusable("the display profile cannot be read");
  if (cmsGetColorSpace(display.get()) != cmsSigRgbData) return unusable("the display profile is not an RGB profile");
  if (cmsGetDeviceClass(display.get()) != cmsSigDisplayClass)
    return unusable("the display profile is not a display profile");
  Profile srgb(cmsCreate_sRGBProfile());
  Transform transform(
      cmsCreateTransform(srgb.get(), TYPE_RGB_16, display.get(), TYPE_RGB_FLT, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
  if (!transform) return unusable("no transform from sRGB to the display profile");

  size = std::clamp(size, 2, 256);
  const auto count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  std::vector<std::uint16_t> grid(count * 3);
  std::size_t i = 0;
  for (int b = 0; b < size; ++b) {
    for (int g = 0; g < size; ++g) {
      for (int r = 0; r < size; ++r) {
        grid[i++] = static_cast<std::uint16_t>(r * 65535 / (size - 1));
        grid[i++] = static_cast<std::uint16_t>(g * 65535 / (size - 1));
        grid[i++] = static_cast<std::uint16_t>(b * 65535 / (size - 1));
      }
    }
  }
  match.table.size = size;
  match.table.rgb.resize(count * 3);
  cmsDoTransform(transform.get(), grid.data(), match.table.rgb.data(), static_cast<cmsUInt32Number>(count));
  bool identity = true;
  for (std::size_t k = 0; k < grid.size(); ++k) {
    float& value = match.table.rgb[k];
    value = std::clamp(value, 0.0f, 1.0f);
    identity = identity && std::abs(value * 65535.0f - static_cast<float>(grid[k])) <= kIdentityTolerance;
    value = std::pow(value, kTableShaperGamma);
  }
  if (identity) {
    match.table = {};
    return match;
  }
  match.kind = DisplayMatch::Kind::Table;
  return match;
}

std::string convertToSRGB(std::span<std::uint8_t> rgba, std::size_t pixelCount, std::span<const std::uint8_t> icc) {
  if (rgba.size() / 4 < pixelCount) return "the image is smaller than its size says";
  if (pixelCount > std::numeric_limits<cmsUInt32Number>::max()) return "the image is too large to convert";
  Profile embedded = openProfile(icc);
  if (!embedded) return "its colour profile cannot be read";
  Profile srgb(cmsCreate_sRGBProfile());
  const auto n = static_cast<cmsUInt32Number>(pixelCount);
  const cmsColorSpaceSignature space = cmsGetColorSpace(embedded.get());
  if (space == cmsSigRgbData) {
    Transform transform(cmsCreateTransform(embedded.get(), TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                           cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
    if (!transform) return "no transform from its colour profile to sRGB";
    cmsDoTransform(transform.get(), rgba.data(), rgba.data(), n);
    return {};
  }
  if (space == cmsSigGrayData) {
    // The decoder spread grey over red, green and blue; the grey channel is
    // what the profile describes.
    Transform transform(
        cmsCreateTransform(embedded.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!transform) return "no transform from its colour profile to sRGB";
    std::vector<std::uint8_t> grey(pixelCount);
    for (std::size_t p = 0; p < pixelCount; ++p) grey[p] = rgba[p * 4];
    std::vector<std::uint8_t> rgb(pixelCount * 3);
    cmsDoTransform(transform.get(), grey.data(), rgb.data(), n);
    for (std::size_t p = 0; p < pixelCount; ++p) std::copy_n(&rgb[p * 3], 3, &rgba[p * 4]);
    return {};
  }
  return "its colour profile is neither RGB nor grey";
}

}  // namespace lp::color
