// The stub: the composition file inside a bundle, scrambled with the
// player's keystream (package/stub_keystream.h) so that it is not a plain
// property list on disk. Scrambling and unscrambling are one operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lp::lwpack {

// Where the player looks for the stub: resource ".stub" of type "qtz".
inline constexpr std::string_view kStubRelativePath = "Contents/Resources/.stub.qtz";

// The bytes scrambled (or unscrambled) for their exact length. Raises
// SourceError for a file of 4 GiB or more, which the keystream cannot cover.
std::vector<std::uint8_t> scrambleStub(std::vector<std::uint8_t> bytes);

// The unscrambled composition of the bundle at `bundlePath`. Raises
// SourceError when the bundle has no readable stub, or when the stub does not
// unscramble into a property list dictionary (a damaged or foreign stub).
std::vector<std::uint8_t> readStubComposition(const std::string& bundlePath);

}  // namespace lp::lwpack
