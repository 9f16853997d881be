// Text drawn into pixels, for messages shown over a rendered picture (a
// shader's compiler messages over the player's window): light monospaced
// text on a translucent dark ground, so it reads over any picture.
//
// What the caller may rely on:
//  - The block is as wide as its longest line and as high as its lines,
//    plus a margin, and never larger than the limits given: longer lines
//    and further lines are cut off (clipped, not wrapped or scaled).
//  - Lines end at '\n'; a tab advances to the next multiple of 8 columns;
//    bytes that are not printable ASCII draw as '?'. The font is DejaVu
//    Sans Mono (DejaVu Sans where it is missing); without either, glyphs
//    are plain boxes, so the block's size and place still show.
//  - Any thread; the face is loaded on first use and kept.
#pragma once

#include <string_view>

#include "platform/appkit/media/image_codec.h"

namespace lp {

// The text at `pixelSize` (the font's em in pixels), at most maxWidth x
// maxHeight pixels; an empty image for empty text or no room.
RasterImage rasterizeTextBlock(std::string_view text, int pixelSize, int maxWidth, int maxHeight);

}  // namespace lp
