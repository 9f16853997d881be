#include "platform/appkit/media/image_codec.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/graphics/icc_test_profiles.h"

namespace lp {
namespace {

using Bytes = std::vector<uint8_t>;

// A small image whose every pixel differs, with colour kept under faint and
// fully transparent alpha: the pixels a premultiplying path would lose.
RasterImage patternImage(int width, int height) {
  RasterImage image{width, height, Bytes(size_t(width) * size_t(height) * 4)};
  const uint8_t alphas[] = {255, 0, 1, 128, 254, 37};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = uint8_t(x * 37 + y);
      p[1] = uint8_t(y * 53 + x * 3);
      p[2] = uint8_t(200 - x - y * 7);
      p[3] = alphas[size_t(x + y) % std::size(alphas)];
    }
  }
  return image;
}

Result<RasterImage> decode(const Bytes& bytes) { return decodeImage(bytes.data(), bytes.size()); }

void appendTo(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A scratch file for libtiff's own file API, which the tests use to write
// layouts encodeTiff never makes and to inspect what encodeTiff made.
class ScratchFile {
 public:
  ScratchFile() {
    path_ = std::filesystem::temp_directory_path() /
            ("lp_image_codec_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".tif");
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// ---------------------------------------------------------------------------
// TIFF

TEST(ImageCodecTiff, RoundTripIsPixelExactWithAlpha) {
  // One pixel, an odd size, and one tall enough for several strips.
  for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {300, 97}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const RasterImage image = patternImage(w, h);
    const auto encoded = encodeTiff(image);
    ASSERT_TRUE(encoded) << encoded.error();
    const Bytes& tiff = *encoded;
    const auto back = decode(tiff);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, w);
    EXPECT_EQ(back->height, h);
    EXPECT_EQ(back->rgba, image.rgba);
  }
}

TEST(ImageCodecTiff, EncodedFileDeclaresUnassociatedAlphaAndCompression) {
  const Bytes tiff = encodeTiff(patternImage(16, 16)).value();
  ASSERT_FALSE(tiff.empty());
  ScratchFile file;
  std::ofstream(file.path(), std::ios::binary)
      .write(reinterpret_cast<const char*>(tiff.data()), std::streamsize(tiff.size()));

  TIFF* tif = TIFFOpen(file.path().c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(samples, 4);
  EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
  EXPECT_TRUE(compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_LZW) << compression;
  ASSERT_EQ(extraCount, 1);
  EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
  TIFFClose(tif);
}

// Layouts other writers produce. Two pixels each: an opaque one and a
// half-transparent one, given as the straight RGBA decoding must yield.
struct ForeignTiff {
  const char* name;
  uint16_t photometric;
  uint16_t samples;
  uint16_t planar;
  bool tiled;
  int extraType;                // -1: no extra sample
  std::vector<uint8_t> stored;  // as written, contiguous pixel by pixel
  std::vector<uint8_t> expected;
  int tolerance;
};

Bytes writeForeignTiff(const ForeignTiff& t, int width) {
  ScratchFile file;
  TIFF* tif = TIFFOpen(file.path().c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
  if (t.extraType >= 0) {
    const uint16_t type = uint16_t(t.extraType);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &type);
  }
  // One strip of one row, or one 16x16 tile with the pixels in its top row.
  const size_t planeBytes = t.tiled ? 16 * 16 : size_t(width);
  const uint16_t planes = t.planar == PLANARCONFIG_CONTIG ? 1 : t.samples;
  const size_t perPixel = t.planar == PLANARCONFIG_CONTIG ? t.samples : 1;
  if (t.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  }
  for (uint16_t plane = 0; plane < planes; ++plane) {
    Bytes buffer(planeBytes * perPixel, 0);
    for (size_t x = 0; x < size_t(width); ++x)
      for (size_t s = 0; s < perPixel; ++s) buffer[x * perPixel + s] = t.stored[x * t.samples + plane + s];
    if (t.tiled)
      TIFFWriteTile(tif, buffer.data(), 0, 0, 0, plane);
    else
      TIFFWriteScanline(tif, buffer.data(), 0, plane);
  }
  TIFFClose(tif);
  return readFile(file.path());
}

TEST(ImageCodecTiff, DecodesOtherLayoutsToStraightAlpha) {
  const auto contig = PLANARCONFIG_CONTIG, planes = PLANARCONFIG_SEPARATE;
  const ForeignTiff cases[] = {
      {"rgb, no alpha",
       PHOTOMETRIC_RGB,
       3,
       contig,
       false,
       -1,
       {10, 20, 30, 200, 100, 50},
       {10, 20, 30, 255, 200, 100, 50, 255},
       0},
      {"rgb planes, unassociated alpha",
       PHOTOMETRIC_RGB,
       4,
       planes,
       false,
       EXTRASAMPLE_UNASSALPHA,
       {10, 20, 30, 255, 200, 100, 50, 128},
       {10, 20, 30, 255, 200, 100, 50, 128},
       2},
      {"rgb tiles, unassociated alpha",
       PHOTOMETRIC_RGB,
       4,
       contig,
       true,
       EXTRASAMPLE_UNASSALPHA,
       {10, 20, 30, 255, 200, 100, 50, 128},
       {10, 20, 30, 255, 200, 100, 50, 128},
       2},
      {"rgb, associated alpha",
       PHOTOMETRIC_RGB,
       4,
       contig,
       false,
       EXTRASAMPLE_ASSOCALPHA,
       {10, 20, 30, 255, 100, 50, 25, 128},
       {10, 20, 30, 255, 199, 100, 50, 128},
       1},
      {"grey, unassociated alpha",
       PHOTOMETRIC_MINISBLACK,
       2,
       contig,
       false,
       EXTRASAMPLE_UNASSALPHA,
       {90, 255, 200, 64},
       {90, 90, 90, 255, 200, 200, 200, 64},
       0},
      {"grey tiles, unassociated alpha",
       PHOTOMETRIC_MINISBLACK,
       2,
       contig,
       true,
       EXTRASAMPLE_UNASSALPHA,
       {90, 255, 200, 64},
       {90, 90, 90, 255, 200, 200, 200, 64},
       0},
      {"grey planes, unassociated alpha",
       PHOTOMETRIC_MINISBLACK,
       2,
       planes,
       false,
       EXTRASAMPLE_UNASSALPHA,
       {90, 255, 200, 64},
       {90, 90, 90, 255, 200, 200, 200, 64},
       2},
      {"grey, white is zero",
       PHOTOMETRIC_MINISWHITE,
       1,
       contig,
       false,
       -1,
       {0, 255},
       {255, 255, 255, 255, 0, 0, 0, 255},
       0},
  };
  for (const ForeignTiff& t : cases) {
    SCOPED_TRACE(t.name);
    const Bytes bytes = writeForeignTiff(t, 2);
    ASSERT_FALSE(bytes.empty());
    const auto image = decode(bytes);
    const std::string& error = image.error();
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, 2);
    ASSERT_EQ(image->height, 1);
    for (size_t i = 0; i < t.expected.size(); ++i)
      EXPECT_NEAR(image->rgba[i], t.expected[i], t.tolerance) << "byte " << i;
  }
}

TEST(ImageCodecTiff, EncodeRefusesMalformedImages) {
  const struct {
    const char* name;
    RasterImage image;
    const char* reason;
  } cases[] = {
      {"no width", {0, 4, {}}, "no pixels"},
      {"negative height", {4, -1, {}}, "no pixels"},
      {"short buffer", {2, 2, Bytes(15)}, "does not match"},
      {"long buffer", {2, 2, Bytes(17)}, "does not match"},
      {"too wide", {kMaxImageSide + 1, 1, {}}, "larger"},
      {"too many bytes", {kMaxImageSide, kMaxImageSide, {}}, "larger"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto encoded = encodeTiff(c.image);
    EXPECT_FALSE(encoded);
    EXPECT_NE(encoded.error().find(c.reason), std::string::npos) << encoded.error();
  }
}

// ---------------------------------------------------------------------------
// PNG, JPEG, BMP, GIF

TEST(ImageCodecStb, PngAndBmpDecodeExactly) {
  const RasterImage image = patternImage(9, 6);
  Bytes png, bmp;
  ASSERT_TRUE(stbi_write_png_to_func(appendTo, &png, 9, 6, 4, image.rgba.data(), 9 * 4));
  ASSERT_TRUE(stbi_write_bmp_to_func(appendTo, &bmp, 9, 6, 4, image.rgba.data()));
  for (const auto& [name, bytes] : {std::pair{"PNG", &png}, {"BMP", &bmp}}) {
    SCOPED_TRACE(name);
    const auto back = decode(*bytes);
    const std::string& error = back.error();
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 9);
    EXPECT_EQ(back->height, 6);
    EXPECT_EQ(back->rgba, image.rgba);
  }
}

TEST(ImageCodecStb, GreyPngExpandsToOpaqueRgba) {
  const uint8_t grey[] = {0, 128, 255, 7};
  Bytes png;
  ASSERT_TRUE(stbi_write_png_to_func(appendTo, &png, 2, 2, 1, grey, 2));
  const auto image = decode(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba, (Bytes{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 7, 7, 7, 255}));
}

// A stream whose scans name Huffman tables it never defines decodes with
// the standard tables, as motion-JPEG frames do, and never reads memory the
// file did not fill.
TEST(ImageCodecJpeg, ScansWithoutTheirHuffmanTablesUseTheStandardOnes) {
  const RasterImage image = patternImage(24, 17);
  Bytes jpeg;
  ASSERT_TRUE(stbi_write_jpg_to_func(appendTo, &jpeg, 24, 17, 4, image.rgba.data(), 90));
  const auto withTables = decode(jpeg);
  ASSERT_TRUE(withTables) << withTables.error();
  // Every DHT segment (FF C4, then a big-endian length) taken out.
  Bytes stripped(jpeg.begin(), jpeg.begin() + 2);
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    const bool scan = jpeg[at + 1] == 0xda;
    if (jpeg[at + 1] != 0xc4)
      stripped.insert(stripped.end(), jpeg.begin() + at, scan ? jpeg.end() : jpeg.begin() + at + 2 + length);
    if (scan) break;
    at += 2 + length;
  }
  ASSERT_LT(stripped.size(), jpeg.size());
  const auto withoutTables = decode(stripped);
  ASSERT_TRUE(withoutTables) << withoutTables.error();
  // stb_image writes the standard tables, so the pixels are the same.
  EXPECT_EQ(withoutTables->rgba, withTables->rgba);
}

TEST(ImageCodecJpeg, DecodesTopRowFirst) {
  // Top half red, bottom half blue: a flipped decoder shows blue on top.
  const int w = 16, h = 16;
  Bytes rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool top = y < h / 2;
      rgb.insert(rgb.end(), {uint8_t(top ? 230 : 20), 20, uint8_t(top ? 20 : 230)});
    }
  Bytes jpeg;
  ASSERT_TRUE(stbi_write_jpg_to_func(appendTo, &jpeg, w, h, 3, rgb.data(), 95));
  const auto image = decode(jpeg);
  const std::string& error = image.error();
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->width, w);
  ASSERT_EQ(image->height, h);
  const auto pixel = [&](int x, int y) { return &image->rgba[(size_t(y) * w + size_t(x)) * 4]; };
  // JPEG is lossy; away from the colour edge the error stays small.
  const int tolerance = 12;
  EXPECT_NEAR(pixel(3, 1)[0], 230, tolerance);
  EXPECT_NEAR(pixel(3, 1)[2], 20, tolerance);
  EXPECT_NEAR(pixel(12, 14)[0], 20, tolerance);
  EXPECT_NEAR(pixel(12, 14)[2], 230, tolerance);
  EXPECT_EQ(pixel(12, 14)[3], 255);
}

TEST(ImageCodecStb, GifGivesItsFirstFrame) {
  // A 1x1 GIF of two frames over a two-colour table: red, then black.
  const Bytes gif = {'G',  'I', 'F', '8',  '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,              // screen, global table of 2
                     0,    0,   0,   0xff, 0,   0,                                        // black, red
                     0x2c, 0,   0,   0,    0,   1,   0, 1, 0, 0, 2,    2, 0x4c, 0x01, 0,  // frame 1: index 1
                     0x2c, 0,   0,   0,    0,   1,   0, 1, 0, 0, 2,    2, 0x44, 0x01, 0,  // frame 2: index 0
                     0x3b};
  const auto image = decode(gif);
  const std::string& error = image.error();
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 1);
  EXPECT_EQ(image->height, 1);
  EXPECT_EQ(image->rgba, (Bytes{255, 0, 0, 255}));
}

// ---------------------------------------------------------------------------
// Hostile input

void putLe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A little-endian TIFF whose only directory claims `width` x `height` RGB
// pixels in one strip of four bytes.
Bytes tiffClaiming(uint32_t width, uint32_t height) {
  const uint16_t entries = 9;
  Bytes b(8 + 2 + entries * 12 + 4 + 4, 0);
  b[0] = 'I', b[1] = 'I', b[2] = 42;
  putLe32(b, 4, 8);
  putLe16(b, 8, entries);
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } tags[entries] = {
      {256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2}, {273, 4, uint32_t(b.size() - 4)},
      {277, 3, 3},     {278, 4, height}, {279, 4, 4},
  };
  for (uint16_t i = 0; i < entries; ++i) {
    const size_t at = 10 + size_t(i) * 12;
    putLe16(b, at, tags[i].tag);
    putLe16(b, at + 2, tags[i].type);
    putLe32(b, at + 4, 1);
    if (tags[i].type == 3)
      putLe16(b, at + 8, uint16_t(tags[i].value));
    else
      putLe32(b, at + 8, tags[i].value);
  }
  return b;
}

// A PNG signature and a header chunk claiming `width` x `height`.
Bytes pngClaiming(uint32_t width, uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height})
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // 8-bit RGBA, then a CRC stb ignores
  return b;
}

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

TEST(ImageCodecHostile, BadInputGivesAReasonAndNoImage) {
  const Bytes tiff = encodeTiff(patternImage(40, 30)).value();
  Bytes png;
  const RasterImage small = patternImage(40, 30);
  ASSERT_TRUE(stbi_write_png_to_func(appendTo, &png, 40, 30, 4, small.rgba.data(), 40 * 4));
  Bytes randomAfterTiffMagic = randomBytes(512, 7);
  randomAfterTiffMagic[0] = 'M', randomAfterTiffMagic[1] = 'M';
  randomAfterTiffMagic[2] = 0, randomAfterTiffMagic[3] = 42;
  Bytes randomAfterPngMagic = pngClaiming(4, 4);
  const Bytes noise = randomBytes(512, 8);
  randomAfterPngMagic.insert(randomAfterPngMagic.end(), noise.begin(), noise.end());
  // A critical chunk unknown to every decoder, named by a line break and
  // bytes that are no text: the reason still reads as one line.
  Bytes pngWithStrangeChunk = pngClaiming(4, 4);
  pngWithStrangeChunk.insert(pngWithStrangeChunk.end(), {0, 0, 0, 0, '\n', 0x01, 0xfe, 'X', 0, 0, 0, 0});
  // A few bytes claiming two gigabytes of pixel data, which a decoder that
  // grows its buffer by the claim would ask for.
  Bytes pngClaimingHugeData = pngClaiming(4, 4);
  pngClaimingHugeData.insert(pngClaimingHugeData.end(), {0x7f, 0xff, 0xff, 0xf0, 'I', 'D', 'A', 'T', 1, 2, 3, 4});

  const struct {
    const char* name;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "no data"},
      {"tiff magic only", prefix(tiff, 4), "TIFF"},
      {"tiff header only", prefix(tiff, 8), "TIFF"},
      {"tiff cut in half", prefix(tiff, tiff.size() / 2), "TIFF"},
      {"tiff without its last byte", prefix(tiff, tiff.size() - 1), "TIFF"},
      {"tiff claiming 100000x100000", tiffClaiming(100000, 100000), "larger"},
      {"tiff claiming 16385x1", tiffClaiming(kMaxImageSide + 1, 1), "larger"},
      {"tiff claiming over the byte cap", tiffClaiming(16384, 8192), "larger"},
      {"tiff claiming no rows", tiffClaiming(4, 0), "TIFF"},
      {"tiff with its pixels missing", tiffClaiming(64, 64), "TIFF"},
      {"noise after tiff magic", randomAfterTiffMagic, "TIFF"},
      {"png signature only", prefix(png, 8), "PNG"},
      {"png cut in half", prefix(png, png.size() / 2), "PNG"},
      {"png claiming 100000x100000", pngClaiming(100000, 100000), "PNG: 100000x100000 is larger"},
      {"png claiming 30000x30000", pngClaiming(30000, 30000), "PNG: 30000x30000 is larger"},
      {"png claiming 16385x1", pngClaiming(kMaxImageSide + 1, 1), "larger"},
      {"noise after a png header", randomAfterPngMagic, "PNG"},
      {"png with a strangely named chunk", pngWithStrangeChunk, "PNG: "},
      {"png with a chunk longer than the file", pngClaimingHugeData,
       "PNG: a chunk claims more bytes than the file holds"},
      {"jpeg start marker only", {0xff, 0xd8, 0xff}, "JPEG"},
      {"gif signature only", {'G', 'I', 'F', '8', '9', 'a'}, "GIF"},
      {"random bytes", randomBytes(4096, 1), "unrecognised"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "unrecognised"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const auto image = decode(c.bytes);
    const std::string& error = image.error();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(image);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(std::all_of(error.begin(), error.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; }))
        << "not one line of text: " << error;
    EXPECT_EQ(printed, "");
  }
  const auto nothing = decodeImage(nullptr, 10);
  EXPECT_FALSE(nothing);
  EXPECT_NE(nothing.error().find("no data"), std::string::npos);
}

// Damaged copies of real files: whatever the decoder makes of them, it
// returns either a well-formed image or a reason, and never crashes (this
// is most telling in the address-sanitizer build).
TEST(ImageCodecHostile, DamagedFilesNeverGiveMalformedImages) {
  const RasterImage image = patternImage(24, 17);
  Bytes png, jpeg, bmp;
  ASSERT_TRUE(stbi_write_png_to_func(appendTo, &png, 24, 17, 4, image.rgba.data(), 24 * 4));
  ASSERT_TRUE(stbi_write_jpg_to_func(appendTo, &jpeg, 24, 17, 4, image.rgba.data(), 80));
  ASSERT_TRUE(stbi_write_bmp_to_func(appendTo, &bmp, 24, 17, 4, image.rgba.data()));
  const Bytes tiff = encodeTiff(image).value();
  std::mt19937 rng(2024);
  testing::internal::CaptureStderr();
  const std::pair<const char*, const Bytes*> originals[] = {
      {"TIFF", &tiff}, {"PNG", &png}, {"JPEG", &jpeg}, {"BMP", &bmp}};
  for (const auto& [name, original] : originals) {
    for (int round = 0; round < 250; ++round) {
      Bytes damaged = *original;
      const int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
      if (round % 3 == 0) damaged.resize(4 + rng() % damaged.size());
      const auto result = decode(damaged);
      const std::string& error = result.error();
      if (result) {
        ASSERT_GT(result->width, 0);
        ASSERT_GT(result->height, 0);
        ASSERT_EQ(result->rgba.size(), size_t(result->width) * size_t(result->height) * 4);
      } else {
        ASSERT_FALSE(error.empty()) << name << ", round " << round;
      }
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace lp

// ---------------------------------------------------------------------------
// Embedded colour profiles

namespace lp {
namespace {

void putBigEndian32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// `png` with an iCCP chunk holding `profile` right after its header chunk;
// the last `cut` bytes of the deflated profile left out.
Bytes withPngProfile(Bytes png, const Bytes& profile, size_t cut = 0) {
  uLongf packedSize = compressBound(uLong(profile.size()));
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, profile.data(), uLong(profile.size()), 9);
  packed.resize(packedSize - cut);
  Bytes body = {'i', 'C', 'C', 'P', 'A', 'd', 'o', 'b', 'e', 0, 0};
  body.insert(body.end(), packed.begin(), packed.end());
  Bytes chunk;
  putBigEndian32(chunk, uint32_t(body.size() - 4));
  chunk.insert(chunk.end(), body.begin(), body.end());
  putBigEndian32(chunk, uint32_t(crc32(0, body.data(), uInt(body.size()))));
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // signature 8 + IHDR 25
  return png;
}

// `jpeg` with `profile` in APP2 segments of at most `pieceSize` bytes each,
// written in reverse order (readers join them by their numbers).
Bytes withJpegProfile(Bytes jpeg, const Bytes& profile, size_t pieceSize) {
  const size_t count = (profile.size() + pieceSize - 1) / pieceSize;
  Bytes segments;
  for (size_t i = count; i-- > 0;) {
    const size_t begin = i * pieceSize, end = std::min(profile.size(), begin + pieceSize);
    const size_t length = 2 + 12 + 2 + (end - begin);
    const uint8_t head[] = {0xff, 0xe2, uint8_t(length >> 8), uint8_t(length)};
    segments.insert(segments.end(), head, head + 4);
    const char tag[] = "ICC_PROFILE";
    segments.insert(segments.end(), tag, tag + 12);
    segments.push_back(uint8_t(i + 1));
    segments.push_back(uint8_t(count));
    segments.insert(segments.end(), profile.begin() + long(begin), profile.begin() + long(end));
  }
  jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
  return jpeg;
}

Bytes tiffWithProfile(const RasterImage& image, const Bytes* profile) {
  ScratchFile file;
  TIFF* tif = TIFFOpen(file.path().c_str(), "w");
  const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  if (profile) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile->size()), profile->data());
  for (int y = 0; y < image.height; ++y) {
    Bytes row(image.rgba.begin() + long(y) * image.width * 4, image.rgba.begin() + long(y + 1) * image.width * 4);
    TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
  }
  TIFFClose(tif);
  return readFile(file.path());
}

TEST(ImageCodecProfiles, EmbeddedAdobeRGBDecodesToTheSRGBValuesLittleCMSGives) {
  const Bytes adobe = lp::icc_test::adobeRGBProfile();
  RasterImage image = patternImage(9, 7);
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;  // JPEG keeps no alpha
  Bytes png, jpeg;
  stbi_write_png_to_func(appendTo, &png, image.width, image.height, 4, image.rgba.data(), image.width * 4);
  stbi_write_jpg_to_func(appendTo, &jpeg, image.width, image.height, 4, image.rgba.data(), 95);
  const struct {
    const char* format;
    Bytes plain, profiled;
  } cases[] = {
      {"PNG", png, withPngProfile(png, adobe)},
      {"JPEG in one segment", jpeg, withJpegProfile(jpeg, adobe, 65000)},
      {"JPEG in several segments", jpeg, withJpegProfile(jpeg, adobe, 100)},
      {"TIFF", tiffWithProfile(image, nullptr), tiffWithProfile(image, &adobe)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto plain = decode(c.plain);
    const auto profiled = decode(c.profiled);
    ASSERT_TRUE(plain && profiled);
    ASSERT_EQ(plain->rgba.size(), profiled->rgba.size());
    int moved = 0;
    for (size_t p = 0; p < plain->rgba.size(); p += 4) {
      const auto expected = lp::icc_test::transformed(
          adobe, {}, {plain->rgba[p] / 255.0, plain->rgba[p + 1] / 255.0, plain->rgba[p + 2] / 255.0});
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(profiled->rgba[p + size_t(k)], expected[size_t(k)], 1.0) << "byte " << p + size_t(k);
        moved += profiled->rgba[p + size_t(k)] != plain->rgba[p + size_t(k)];
      }
      EXPECT_EQ(profiled->rgba[p + 3], plain->rgba[p + 3]);
    }
    EXPECT_GT(moved, 0);
  }
}

TEST(ImageCodecProfiles, ADamagedOrUnusableProfileLeavesThePixelsAsSRGB) {
  RasterImage image = patternImage(5, 4);
  Bytes png;
  stbi_write_png_to_func(appendTo, &png, image.width, image.height, 4, image.rgba.data(), image.width * 4);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"not a profile", withPngProfile(png, Bytes(300, 0x33))},
      {"a Lab profile", withPngProfile(png, lp::icc_test::saveProfile(cmsCreateLab4Profile(nullptr)))},
      {"a profile cut short", withPngProfile(png, lp::icc_test::adobeRGBProfile(), 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = decode(c.bytes);
    const std::string& error = decoded.error();
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->rgba, image.rgba);
  }
}

}  // namespace
}  // namespace lp
