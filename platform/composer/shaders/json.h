// JSON for shader headers and Shadertoy programs, read with nlohmann-json.
//
// Objects keep their keys in file order (a shader's INPUTS are shown in the
// order written); a repeated key reads as its last value. Hand-written ISF
// headers stray from strict JSON in a few ways that every ISF host accepts:
// trailing commas, // and /* */ comments, a leading '+' or a bare '.5' or
// '5.' in numbers, raw control characters and unknown escapes in strings.
// Those are mended before the library reads the text; everything else is
// strict. Size and nesting are limited so that hostile input can neither
// exhaust memory nor the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/composer/shaders/result.h"

namespace lp::shaders {

using Json = nlohmann::ordered_json;

struct JsonLimits {
  int maxDepth = 64;
  std::size_t maxBytes = 16u << 20;
};

// Parses one JSON document that fills `text` (whitespace and comments may
// surround it). Errors read "JSON: <what> at line L, column C".
Result<Json> parseJson(std::string_view text, JsonLimits limits = {});

// Parses one value starting at `offset` in `text` and sets `*end` to just
// past it; what follows it is not read. Positions in errors count from the
// start of `text`, so a header embedded in a larger file reports the file's
// own lines.
Result<Json> parseJsonValueAt(std::string_view text, std::size_t offset, std::size_t* end, JsonLimits limits = {});

// The member named `key` of an object (the last one when a key repeats), or
// nullptr when `value` is no object or has no such member. With
// `ignoringCase`, "persistent" finds "PERSISTENT" too.
const Json* jsonMember(const Json& value, std::string_view key, bool ignoringCase = false);

}  // namespace lp::shaders
