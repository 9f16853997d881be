// Reading a pixel-format attribute list into what it asks for. The same for
// every backend, so it lives here, once.
#pragma once

#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_service.h"

#include <cstddef>

namespace lp {

// The longest list read; a list without its 0 within this many words is
// refused rather than read past its end.
inline constexpr std::size_t kMaxPixelFormatAttributeWords = 256;

// Parses the 0-terminated `attributes` into `*request`. Attributes that take
// a value consume the word after them; attributes it does not know are
// taken as flags and ignored. A value may itself be 0 ("depth 0"); the
// list still needs its own 0 after it. False when no 0 ends the list within
// kMaxPixelFormatAttributeWords.
bool parsePixelFormatAttributes(const CGLPixelFormatAttribute* attributes, GLPixelFormatRequest* request);

}  // namespace lp
