#include "platform/appkit/media/text_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace lp {

namespace {

constexpr std::uint8_t kGround[4] = {16, 16, 20, 215};
constexpr std::uint8_t kInk[3] = {255, 236, 200};
constexpr int kTabColumns = 8;

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// One face for the process, used under its lock (FreeType faces are not
// for two threads at once).
struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::mutex lock;

  Face() {
    if (FT_Init_FreeType(&library) != 0) return;
    for (const char* file : kFontFiles) {
      if (FT_New_Face(library, file, 0, &face) == 0) return;
      face = nullptr;
    }
  }
};

Face& sharedFace() {
  static Face* face = new Face();  // kept for the process, like the measurer's
  return *face;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else if (c == '\t') {
      lines.back().append(kTabColumns - lines.back().size() % kTabColumns, ' ');
    } else if (c != '\r') {
      lines.back() += (c >= 32 && c < 127) ? c : '?';
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void blend(RasterImage& image, int x, int y, std::uint8_t coverage) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage == 0) return;
  std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>((kInk[i] * coverage + p[i] * (255 - coverage)) / 255);
  p[3] = std::max(p[3], coverage);
}

}  // namespace

RasterImage rasterizeTextBlock(std::string_view text, int pixelSize, int maxWidth, int maxHeight) {
  const std::vector<std::string> lines = splitLines(text);
  if (lines.empty() || pixelSize <= 0) return {};
  Face& shared = sharedFace();
  std::lock_guard<std::mutex> hold(shared.lock);
  FT_Face face = shared.face;
  int advance = (pixelSize * 6 + 9) / 10, lineHeight = pixelSize * 12 / 10, ascender = pixelSize;
  if (face && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) == 0) {
    if (FT_Load_Char(face, 'M', FT_LOAD_DEFAULT) == 0) advance = static_cast<int>(face->glyph->advance.x >> 6);
    lineHeight = static_cast<int>(face->size->metrics.height >> 6);
    ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  }
  const int margin = std::max(2, pixelSize / 2);
  std::size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  RasterImage image;
  image.width = std::min(maxWidth, static_cast<int>(longest) * advance + 2 * margin);
  image.height = std::min(maxHeight, static_cast<int>(lines.size()) * lineHeight + 2 * margin);
  if (image.width <= 0 || image.height <= 0) return {};
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::copy_n(kGround, 4, &image.rgba[i]);

  for (std::size_t row = 0; row < lines.size(); ++row) {
    const int baseline = margin + static_cast<int>(row) * lineHeight + ascender;
    if (baseline - ascender >= image.height) break;
    for (std::size_t column = 0; column < lines[row].size(); ++column) {
      const int penX = margin + static_cast<int>(column) * advance;
      if (penX >= image.width) break;
      const char c = lines[row][column];
      if (c == ' ') continue;
      if (face && FT_Load_Char(face, static_cast<FT_ULong>(static_cast<unsigned char>(c)), FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        for (unsigned y = 0; y < bitmap.rows; ++y) {
          for (unsigned x = 0; x < bitmap.width; ++x) {
            blend(image, penX + face->glyph->bitmap_left + static_cast<int>(x),
                  baseline - face->glyph->bitmap_top + static_cast<int>(y), bitmap.buffer[y * bitmap.pitch + x]);
          }
        }
      } else {
        for (int y = baseline - ascender * 7 / 10; y < baseline; ++y) {
          for (int x = penX + 1; x < penX + advance - 1; ++x) blend(image, x, y, 255);
        }
      }
    }
  }
  return image;
}

}  // namespace lp
