#include "platform/graphics/color_matching.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/unit/graphics/icc_test_profiles.h"

namespace {

using lp::color::DisplayMatch;
using Kind = DisplayMatch::Kind;

// The table's entry for grid point (r, g, b), in 8-bit units.
std::array<double, 3> entry(const lp::color::DisplayTable& table, int r, int g, int b) {
  const std::size_t at = ((static_cast<std::size_t>(b) * table.size + g) * table.size + r) * 3;
  auto unshaped = [](float v) { return std::pow(v, 1.0 / lp::color::kTableShaperGamma) * 255.0; };
  return {unshaped(table.rgb[at]), unshaped(table.rgb[at + 1]), unshaped(table.rgb[at + 2])};
}

TEST(ColorMatching, WhatTheDisplayProfileMeansForTheTable) {
  std::vector<std::uint8_t> damaged = lp::icc_test::linearProfile();
  damaged.resize(damaged.size() / 3);
  const struct {
    const char* what;
    std::vector<std::uint8_t> icc;
    Kind kind;
    const char* reason;
  } cases[] = {
      {"no profile", {}, Kind::Identity, ""},
      {"sRGB", lp::icc_test::srgbProfile(), Kind::Identity, ""},
      {"sRGB's primaries, gamma 2.2", lp::icc_test::rgbProfile(lp::icc_test::kSRGBPrimaries, 2.2), Kind::Table, ""},
      {"linear", lp::icc_test::linearProfile(), Kind::Table, ""},
      {"damaged", damaged, Kind::Unusable, "cannot be read"},
      {"not a profile", std::vector<std::uint8_t>(600, 0x41), Kind::Unusable, "cannot be read"},
      {"grey", lp::icc_test::greyProfile(2.2), Kind::Unusable, "not an RGB profile"},
      {"an input profile", lp::icc_test::rgbProfile(lp::icc_test::kSRGBPrimaries, 1.0, cmsSigInputClass),
       Kind::Unusable, "not a display profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DisplayMatch match = lp::color::matchSRGBToDisplay(c.icc);
    EXPECT_EQ(match.kind, c.kind);
    EXPECT_NE(match.reason.find(c.reason), std::string::npos) << match.reason;
    if (match.kind == Kind::Table) {
      EXPECT_EQ(match.table.size, lp::color::kDisplayTableSize);
      EXPECT_EQ(match.table.rgb.size(), 33u * 33u * 33u * 3u);
    } else {
      EXPECT_TRUE(match.table.rgb.empty());
    }
  }
}

TEST(ColorMatching, TheTableHoldsLittleCMSsOwnAnswersInRedGreenBlueOrder) {
  const std::vector<std::uint8_t> display = lp::icc_test::swappedProfile();
  const DisplayMatch match = lp::color::matchSRGBToDisplay(display, 5);
  ASSERT_EQ(match.kind, Kind::Table);
  ASSERT_EQ(match.table.size, 5);
  for (int r : {0, 1, 4}) {
    for (int g : {0, 2, 4}) {
      for (int b : {0, 3, 4}) {
        const auto expected = lp::icc_test::transformed({}, display, {r / 4.0, g / 4.0, b / 4.0});
        const auto actual = entry(match.table, r, g, b);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(actual[k], expected[k], 0.5) << "grid " << r << "," << g << "," << b << " channel " << k;
        }
      }
    }
  }
}

TEST(ColorMatching, ImagesWithAnEmbeddedProfileComeToSRGBWithTheirAlpha) {
  const std::vector<std::uint8_t> adobe = lp::icc_test::adobeRGBProfile();
  std::vector<std::uint8_t> pixels = {200, 40, 90, 255, 10, 220, 30, 128, 128, 128, 128, 0};
  const std::vector<std::uint8_t> original = pixels;
  EXPECT_EQ(lp::color::convertToSRGB(pixels, 3, adobe), "");
  for (std::size_t p = 0; p < 3; ++p) {
    const auto expected = lp::icc_test::transformed(
        adobe, {}, {original[p * 4] / 255.0, original[p * 4 + 1] / 255.0, original[p * 4 + 2] / 255.0});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixels[p * 4 + k], expected[k], 1) << "pixel " << p;
    EXPECT_EQ(pixels[p * 4 + 3], original[p * 4 + 3]);
  }
  // Adobe RGB's green is beyond sRGB's: the conversion really moved it.
  EXPECT_NE(pixels[5], original[5]);
}

TEST(ColorMatching, GreyProfilesConvertAndUnusableOnesLeaveThePixels) {
  std::vector<std::uint8_t> grey = {100, 100, 100, 7};
  EXPECT_EQ(lp::color::convertToSRGB(grey, 1, lp::icc_test::greyProfile(1.0)), "");
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  EXPECT_GT(grey[0], 100);  // linear grey 100/255 is lighter in sRGB
  EXPECT_EQ(grey[3], 7);

  std::vector<std::uint8_t> pixels = {1, 2, 3, 4};
  EXPECT_NE(lp::color::convertToSRGB(pixels, 1, std::vector<std::uint8_t>(300, 7)), "");
  EXPECT_NE(lp::color::convertToSRGB(pixels, 2, lp::icc_test::adobeRGBProfile()), "");
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
