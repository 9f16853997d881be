// Colour matching with LittleCMS: from what compositions draw (sRGB) to a
// display's profile, and from an image's embedded profile to sRGB, so that
// images and shaders meet in one space and reach the display as its
// profile says.
//
// Any thread: every call makes and frees its own LittleCMS objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lp::color {

// A 3D table from sRGB to a display profile: `size` entries a side, three
// channels an entry, red varying fastest, then green, then blue (the order a
// GL_TEXTURE_3D takes with red along x). Entry (r, g, b) holds the display's
// values for the sRGB colour (r, g, b) / (size - 1), each raised to
// kTableShaperGamma: the display's encoding is steep near black, and
// interpolating its values there directly would miss by several steps of
// eight bits, while their squares change smoothly between entries (and a
// square root is cheap for whoever samples the table, which takes the
// result to the power 1 / kTableShaperGamma).
inline constexpr float kTableShaperGamma = 2.0f;
struct DisplayTable {
  int size = 0;
  std::vector<float> rgb;
};

struct DisplayMatch {
  enum class Kind {
    // Nothing to convert: no profile, or one that leaves every colour
    // within half a step of eight bits (sRGB itself).
    Identity,
    // `table` converts.
    Table,
    // The profile cannot be used; `reason` says why, in one line.
    Unusable,
  };
  Kind kind = Kind::Identity;
  DisplayTable table;
  std::string reason;
};

// The entries a side of the tables the renderer uses.
inline constexpr int kDisplayTableSize = 33;

// The table from sRGB to the display profile `icc` (its bytes), with the
// perceptual intent. Empty bytes are the identity. A profile LittleCMS
// cannot read, or one that is not an RGB display profile, is Unusable.
DisplayMatch matchSRGBToDisplay(std::span<const std::uint8_t> icc, int size = kDisplayTableSize);

// Converts `pixelCount` RGBA pixels of eight bits a channel, in place, from
// the embedded RGB or grey profile `icc` to sRGB with the perceptual intent;
// alpha is kept. Answers "" when converted, otherwise why not in one line
// (the pixels are then unchanged).
std::string convertToSRGB(std::span<std::uint8_t> rgba, std::size_t pixelCount, std::span<const std::uint8_t> icc);

}  // namespace lp::color
