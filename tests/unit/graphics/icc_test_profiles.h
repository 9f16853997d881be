// ICC profiles made by the tests with LittleCMS, and LittleCMS's own answer
// for a colour, to check the player's colour matching against.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace lp::icc_test {

inline std::vector<std::uint8_t> saveProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile of the given device class with sRGB's white point, the
// primaries given (x, y each) and one gamma for all three channels.
inline std::vector<std::uint8_t> rgbProfile(std::array<double, 6> primaries, double gamma,
                                            cmsProfileClassSignature deviceClass = cmsSigDisplayClass) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE xyY = {
      {primaries[0], primaries[1], 1.0}, {primaries[2], primaries[3], 1.0}, {primaries[4], primaries[5], 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &xyY, curves);
  cmsFreeToneCurve(curve);
  cmsSetDeviceClass(profile, deviceClass);
  return saveProfile(profile);
}

inline constexpr std::array<double, 6> kSRGBPrimaries = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
inline constexpr std::array<double, 6> kAdobeRGBPrimaries = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};

inline std::vector<std::uint8_t> srgbProfile() { return saveProfile(cmsCreate_sRGBProfile()); }
// sRGB's primaries without its tone curve: every colour but black and
// white moves.
inline std::vector<std::uint8_t> linearProfile() { return rgbProfile(kSRGBPrimaries, 1.0); }
// Red and green swapped: a conversion that cannot pass for the identity.
inline std::vector<std::uint8_t> swappedProfile() { return rgbProfile({0.30, 0.60, 0.64, 0.33, 0.15, 0.06}, 2.2); }
inline std::vector<std::uint8_t> adobeRGBProfile() { return rgbProfile(kAdobeRGBPrimaries, 563.0 / 256.0); }
inline std::vector<std::uint8_t> greyProfile(double gamma) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE profile = cmsCreateGrayProfile(&white, curve);
  cmsFreeToneCurve(curve);
  return saveProfile(profile);
}

// LittleCMS's conversion of one colour (channels 0..1) from profile `from`
// to `to` (empty: sRGB), perceptual intent, at full precision, in 8-bit
// units (0..255, unrounded).
inline std::array<double, 3> transformed(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to,
                                         std::array<double, 3> colour) {
  auto open = [](const std::vector<std::uint8_t>& bytes) {
    return bytes.empty() ? cmsCreate_sRGBProfile()
                         : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  };
  cmsHPROFILE in = open(from);
  cmsHPROFILE out = open(to);
  cmsHTRANSFORM transform =
      cmsCreateTransform(in, TYPE_RGB_DBL, out, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  std::array<double, 3> result{};
  cmsDoTransform(transform, colour.data(), result.data(), 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  for (double& v : result) v = std::clamp(v, 0.0, 1.0) * 255.0;
  return result;
}

}  // namespace lp::icc_test
