// Bounds checks run on property-list bytes before libplist sees them.
//
// libplist parses binary lists and frees every list recursively, without a
// depth limit, and copies an object each time a binary list refers to it, so
// a small hostile file (a chain of a hundred thousand arrays, or forty arrays
// each naming the next fifteen times) overflows the stack or expands beyond
// any memory. These scans walk the raw bytes without recursion and refuse a
// list that nests too deep or would expand into too many objects; they also
// refuse what libplist would only quietly drop, such as a binary dictionary
// key that is not a string, so that the caller can say why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lp::plist {

struct Bounds {
  std::size_t maxDepth = 512;        // containers inside containers, the top one included
  std::size_t maxObjects = 1 << 20;  // values after expansion, keys included
};

// An empty string when the bytes are within bounds, else a one-line reason.
// The binary check also proves the structure sound (the trailer, the offset
// table and every reference in range, no cycles); the XML check only counts
// elements, leaving the syntax to the parser.
std::string checkBinaryBounds(const std::uint8_t* bytes, std::size_t length, const Bounds& bounds);
std::string checkXmlBounds(const std::uint8_t* bytes, std::size_t length, const Bounds& bounds);

}  // namespace lp::plist
