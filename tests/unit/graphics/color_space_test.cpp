#include "platform/backends/headless/headless_display_services.h"
#include "platform/graphics/cg_color_space.h"

#include <gtest/gtest.h>

namespace {

class ColorSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override { lp::headless::resetDisplayServices(); }
  void TearDown() override { lp::headless::resetDisplayServices(); }
};

// The start-up path: profile, space from it, profile closed at once, space
// used and released.
TEST_F(ColorSpaceTest, SpaceFromTheSystemProfileOutlivesTheProfile) {
  const auto spaces = lp::liveColorSpaceCount();
  CMProfileRef profile = nullptr;
  ASSERT_EQ(CMGetSystemProfile(&profile), kCMNoErr);
  ASSERT_NE(profile, nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateWithPlatformColorSpace(profile);
  EXPECT_EQ(CMCloseProfile(profile), kCMNoErr);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(lp::colorSpaceName(space), "sRGB IEC61966-2.1");
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(space), 3u);

  // A holder's retain keeps the space past the creator's release.
  EXPECT_EQ(CGColorSpaceRetain(space), space);
  CGColorSpaceRelease(space);
  EXPECT_EQ(lp::liveColorSpaceCount(), spaces + 1);
  CGColorSpaceRelease(space);
  EXPECT_EQ(lp::liveColorSpaceCount(), spaces);
  EXPECT_EQ(lp::liveProfileCount(), 0u);
}

TEST_F(ColorSpaceTest, NoSystemProfileMeansNoSpaceAndDeviceRGBStillWorks) {
  lp::headless::setSystemColorProfile(std::nullopt);
  CMProfileRef profile = reinterpret_cast<CMProfileRef>(&profile);
  EXPECT_EQ(CMGetSystemProfile(&profile), cmProfileNotFound);
  EXPECT_EQ(profile, nullptr);
  EXPECT_EQ(CGColorSpaceCreateWithPlatformColorSpace(profile), nullptr);
  EXPECT_EQ(CMGetSystemProfile(nullptr), cmParameterError);

  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  EXPECT_EQ(lp::colorSpaceName(rgb), "Device RGB");
  CGColorSpaceRelease(rgb);
  CGColorSpaceRelease(nullptr);
  EXPECT_EQ(CMCloseProfile(nullptr), kCMNoErr);
}

TEST_F(ColorSpaceTest, ConfiguredProfileNameIsGiven) {
  lp::headless::setSystemColorProfile("Display P3");
  CMProfileRef profile = nullptr;
  ASSERT_EQ(CMGetSystemProfile(&profile), kCMNoErr);
  EXPECT_EQ(lp::profileName(profile), "Display P3");
  CMCloseProfile(profile);
}

}  // namespace
