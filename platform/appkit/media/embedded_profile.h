// The ICC profile embedded in a PNG (its iCCP chunk) or a JPEG (its APP2
// "ICC_PROFILE" segments, joined in their sequence order). TIFF files name
// theirs in a tag, which the TIFF decoder reads itself.
//
// Empty when the file embeds none, or when what it embeds is damaged (a
// truncated chunk, a stream that does not inflate, a missing or repeated
// segment, more than kMaxEmbeddedProfile bytes): such an image is then taken
// as sRGB, as an image without a profile is. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lp {

inline constexpr std::size_t kMaxEmbeddedProfile = std::size_t{16} << 20;

std::vector<std::uint8_t> pngEmbeddedProfile(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> jpegEmbeddedProfile(const std::uint8_t* data, std::size_t size);

}  // namespace lp
