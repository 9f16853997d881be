// Text measurement for the font classes of appkit.
//
// NSFont and sizeWithAttributes: measure with this, so that a label has the
// same size on every machine and every run: advances come from a real font
// file (DejaVu Sans) in its own design units, unhinted, and are scaled
// linearly, so nothing depends on the screen, its resolution or a font
// server.
//
// What the caller may rely on:
//  - Sizes are in points, one point to one unit of the window's coordinates.
//  - The width of a line is the sum of its glyphs' advances with the font's
//    pair kerning; the width of a text is that of its widest line. Lines
//    end at '\n' (a "\r\n" pair counts as one break); the text after the
//    last break is a line even when empty, so "" is one empty line and
//    "a\n" two lines.
//  - The height of a text is its number of lines times lineHeight(), which
//    is the font's ascender - descender + line gap at that size.
//  - Bytes that are not UTF-8 each measure as U+FFFD; characters the font
//    lacks measure as its missing-glyph box.
//  - A point size that is not a positive finite number measures as zero.
//  - Without the font (none of the search path's files opens as a font)
//    measuring still works, with the fallback metric: every character
//    advances 0.6 of the point size and a line is 1.2 of the point size
//    high. The process-wide measurer says so once on stderr.
//  - Every function may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lp {

struct TextSize {
  double width = 0;
  double height = 0;
};

// The size of the label font, in points.
double systemFontSize();

// Measures with the process-wide measurer (the default search path, the
// face loaded on first use and kept).
TextSize measureText(std::string_view utf8, double pointSize);
double lineHeight(double pointSize);

// The font files tried, in order: DejaVu Sans where Debian, Fedora and Arch
// put it.
std::vector<std::string> defaultFontSearchPath();

class TextMeasurer {
 public:
  // Opens the first file of `searchPath` that FreeType can read.
  explicit TextMeasurer(std::vector<std::string> searchPath = defaultFontSearchPath());
  ~TextMeasurer();
  TextMeasurer(const TextMeasurer&) = delete;
  TextMeasurer& operator=(const TextMeasurer&) = delete;

  TextSize measure(std::string_view utf8, double pointSize) const;
  double lineHeight(double pointSize) const;

  // False when measuring with the fallback metric.
  bool hasFont() const;
  // The font file in use; empty without a font.
  const std::string& fontPath() const;
  // Why no font was loaded, in one line; empty with a font.
  const std::string& fontError() const;

  // The process-wide measurer behind measureText().
  static const TextMeasurer& shared();

 private:
  struct Face;
  std::unique_ptr<Face> face_;
  std::string fontPath_;
  std::string fontError_;
};

}  // namespace lp
