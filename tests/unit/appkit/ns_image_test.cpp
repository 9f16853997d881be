#include "platform/appkit/media/ns_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_string.h"

namespace {

// Every pixel differs, and colour sits under faint and zero alpha, which a
// premultiplying path would lose.
lp::RasterImage pattern(int width, int height) {
  lp::RasterImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
  const uint8_t alphas[] = {255, 0, 1, 128};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = uint8_t(x * 31 + y);
      p[1] = uint8_t(y * 47);
      p[2] = uint8_t(250 - x - y);
      p[3] = alphas[size_t(x + 2 * y) % 4];
    }
  return image;
}

TEST(NSImage, SurvivesTiffRoundTrip) {
  Ref<NSImage> image = NSImage::createWithPixels(pattern(7, 5));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), NSMakeSize(7, 5));

  Ref<NSData> tiff = image->TIFFRepresentation();
  ASSERT_TRUE(tiff);
  ASSERT_GT(tiff->length(), 8u);
  const std::string_view magic = tiff->view().substr(0, 2);
  EXPECT_TRUE(magic == "II" || magic == "MM") << "not TIFF";

  Ref<NSImage> back = NSImage::createWithData(tiff);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), NSMakeSize(7, 5));
  EXPECT_EQ(back->pixels().rgba, image->pixels().rgba);
}

TEST(NSImage, DataThatDoesNotDecodeGivesNil) {
  const std::vector<uint8_t> tiff = NSImage::createWithPixels(pattern(8, 8))->TIFFRepresentation()->vector();
  struct Case {
    const char* what;
    Ref<NSData> data;
  };
  const Case cases[] = {
      {"nil", nullptr},
      {"empty", NSData::dataWithVector({})},
      {"text", NSData::dataWithBytes("hello, not an image", 19)},
      {"truncated TIFF", NSData::dataWithVector({tiff.begin(), tiff.begin() + long(tiff.size() / 3)})},
      {"PNG signature alone", NSData::dataWithVector({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(NSImage::createWithData(c.data, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
  }
}

TEST(NSImage, RefusesMalformedPixels) {
  lp::RasterImage shortBuffer = pattern(4, 4);
  shortBuffer.rgba.pop_back();
  const lp::RasterImage cases[] = {
      shortBuffer,
      lp::RasterImage{0, 4, {}},
      lp::RasterImage{-2, -2, std::vector<uint8_t>(16)},
      lp::RasterImage{lp::kMaxImageSide + 1, 1, {}},
  };
  for (const lp::RasterImage& pixels : cases) {
    std::string error;
    EXPECT_FALSE(NSImage::createWithPixels(pixels, &error)) << pixels.width << " x " << pixels.height;
    EXPECT_FALSE(error.empty());
  }
}

TEST(NSImage, LoadsAFileAndRefusesAMissingOne) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("lp_ns_image_" + std::to_string(::getpid()) + ".tif");
  ASSERT_TRUE(NSImage::createWithPixels(pattern(3, 2))->TIFFRepresentation()->writeToFile(path.string(), YES));
  Ref<NSImage> loaded = NSImage::createWithContentsOfFile(NSString::create(path.string()));
  std::filesystem::remove(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->pixels().rgba, pattern(3, 2).rgba);

  std::string error;
  EXPECT_FALSE(NSImage::createWithContentsOfFile(NSString::create(path.string()), &error));
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  EXPECT_FALSE(NSImage::createWithContentsOfFile(nullptr));
}

}  // namespace
