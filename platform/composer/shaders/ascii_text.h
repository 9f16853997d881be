// ASCII character tests shared by the shader core's readers: identifier
// characters (GLSL names, ISF $names in size expressions) and comparing
// words without regard to case (header keys, type names). They look at
// bytes alone, whatever the C locale says.
#pragma once

#include <algorithm>
#include <string_view>

namespace lp::shaders {

constexpr bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

constexpr bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace lp::shaders
