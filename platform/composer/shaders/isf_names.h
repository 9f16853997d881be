// Which names a shader may give its inputs and buffers. Every such name
// becomes a GLSL identifier in generated source, so a bad one is refused
// with a clear reason before the compiler sees it.
#pragma once

#include <string>
#include <string_view>

namespace lp::shaders {

// Empty when `name` may name an input, buffer or image; otherwise the
// reason, phrased to follow the name: "is no GLSL identifier", "is a GLSL
// keyword", "is reserved", "is a built-in uniform".
std::string identifierProblem(std::string_view name);

}  // namespace lp::shaders
