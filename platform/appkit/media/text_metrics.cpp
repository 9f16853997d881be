#include "platform/appkit/media/text_metrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace lp {
namespace {

constexpr double kFallbackAdvanceEm = 0.6;
constexpr double kFallbackLineEm = 1.2;
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `i` and moves past it. A byte that does not
// start a well-formed sequence (overlong, surrogate, beyond U+10FFFF,
// cut short) becomes U+FFFD and only that byte is consumed.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t cp = 0, minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + size_t(length) > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + size_t(k));
    if ((next & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += size_t(length);
  return cp;
}

// Calls `line` with each line of `text`, without its line break.
template <typename F>
void forEachLine(std::string_view text, F&& line) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      line(text.substr(start));
      return;
    }
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    line(text.substr(start, stop - start));
    start = end + 1;
  }
}

bool usablePointSize(double pointSize) { return std::isfinite(pointSize) && pointSize > 0; }

}  // namespace

// The loaded face. FreeType faces are not safe to use from two threads at
// once, so `mutex` guards the face and the glyph cache.
struct TextMeasurer::Face {
  struct Glyph {
    FT_UInt index;
    FT_Fixed advance;  // font units
  };

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  double unitsPerEm = 0;
  double lineUnits = 0;  // ascender - descender + line gap
  bool kerning = false;

  mutable std::mutex mutex;
  mutable std::unordered_map<char32_t, Glyph> glyphs;  // guarded by mutex

  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  // Caller holds `mutex`.
  Glyph glyphFor(char32_t cp) const {
    if (auto it = glyphs.find(cp); it != glyphs.end()) return it->second;
    Glyph glyph{FT_Get_Char_Index(face, FT_ULong(cp)), 0};
    if (FT_Get_Advance(face, glyph.index, FT_LOAD_NO_SCALE, &glyph.advance) != 0) glyph.advance = 0;
    glyphs.emplace(cp, glyph);
    return glyph;
  }

  // The advance of one line in font units. Caller holds `mutex`.
  double lineAdvance(std::string_view line) const {
    int64_t units = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < line.size();) {
      const Glyph glyph = glyphFor(nextCodePoint(line, i));
      if (kerning && previous && glyph.index) {
        FT_Vector delta{0, 0};
        if (FT_Get_Kerning(face, previous, glyph.index, FT_KERNING_UNSCALED, &delta) == 0) units += delta.x;
      }
      units += glyph.advance;
      previous = glyph.index;
    }
    return double(units);
  }
};

std::vector<std::string> defaultFontSearchPath() {
  return {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",    // Debian, Ubuntu
      "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",  // Fedora
      "/usr/share/fonts/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/TTF/DejaVuSans.ttf",  // Arch
      "/usr/local/share/fonts/DejaVuSans.ttf",
  };
}

TextMeasurer::TextMeasurer(std::vector<std::string> searchPath) {
  auto face = std::make_unique<Face>();
  if (FT_Init_FreeType(&face->library) != 0) {
    face->library = nullptr;
    fontError_ = "text metrics: FreeType could not start";
    return;
  }
  std::string tried;
  for (const std::string& path : searchPath) {
    tried += (tried.empty() ? "" : ", ") + path;
    FT_Face candidate = nullptr;
    if (FT_New_Face(face->library, path.c_str(), 0, &candidate) != 0) continue;
    // A bitmap-only face has no design units to measure in.
    if (!FT_IS_SCALABLE(candidate) || candidate->units_per_EM == 0) {
      FT_Done_Face(candidate);
      continue;
    }
    face->face = candidate;
    face->unitsPerEm = candidate->units_per_EM;
    // FreeType's height is the baseline-to-baseline distance: ascender
    // minus descender plus the line gap.
    face->lineUnits = candidate->height;
    face->kerning = FT_HAS_KERNING(candidate);
    fontPath_ = path;
    face_ = std::move(face);
    return;
  }
  fontError_ = "text metrics: no usable font found (tried " + (tried.empty() ? std::string("nothing") : tried) + ")";
}

TextMeasurer::~TextMeasurer() = default;

bool TextMeasurer::hasFont() const { return face_ != nullptr; }
const std::string& TextMeasurer::fontPath() const { return fontPath_; }
const std::string& TextMeasurer::fontError() const { return fontError_; }

double TextMeasurer::lineHeight(double pointSize) const {
  if (!usablePointSize(pointSize)) return 0;
  if (!face_) return kFallbackLineEm * pointSize;
  return face_->lineUnits * pointSize / face_->unitsPerEm;
}

TextSize TextMeasurer::measure(std::string_view utf8, double pointSize) const {
  if (!usablePointSize(pointSize)) return {};
  int lines = 0;
  double widest = 0;  // font units, or characters for the fallback metric
  if (face_) {
    std::lock_guard<std::mutex> lock(face_->mutex);
    forEachLine(utf8, [&](std::string_view line) {
      ++lines;
      widest = std::max(widest, face_->lineAdvance(line));
    });
    return {widest * pointSize / face_->unitsPerEm, lines * lineHeight(pointSize)};
  }
  forEachLine(utf8, [&](std::string_view line) {
    ++lines;
    double characters = 0;
    for (size_t i = 0; i < line.size(); ++characters) nextCodePoint(line, i);
    widest = std::max(widest, characters);
  });
  return {widest * kFallbackAdvanceEm * pointSize, lines * lineHeight(pointSize)};
}

const TextMeasurer& TextMeasurer::shared() {
  static const TextMeasurer measurer;
  static std::once_flag noted;
  std::call_once(noted, [] {
    if (!measurer.hasFont())
      std::fprintf(stderr, "%s; measuring with the fallback metric\n", measurer.fontError().c_str());
  });
  return measurer;
}

double systemFontSize() { return 13.0; }

TextSize measureText(std::string_view utf8, double pointSize) {
  return TextMeasurer::shared().measure(utf8, pointSize);
}

double lineHeight(double pointSize) { return TextMeasurer::shared().lineHeight(pointSize); }

}  // namespace lp
