// The port values that appkit's classes carry: colours (NSColor) and images
// (NSImage), made from what composition files and callers hand in.
#pragma once

#include <optional>

#include "platform/runtime/ns_object.h"

namespace lp::composer {

struct Rgba {
  double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
};

// An NSColor from an NSColor (answered as it is), an array of three or four
// numbers, or a dictionary with "red", "green", "blue" and "alpha"; nil for
// anything else.
Ref<NSObject> colorFromValue(NSObject* value);
Ref<NSObject> makeColor(const Rgba& rgba);
// The components of an NSColor; nullopt for anything else.
std::optional<Rgba> colorComponents(const NSObject* value);
bool isColor(const NSObject* value);

// An image port's value from an NSImage, a source's TextureImage or a file
// URL (a movie to play: see image_texture.h), answered as they are, or the
// data of an image file; nil for anything else and for data that does not
// decode.
Ref<NSObject> imageFromValue(NSObject* value);
bool isImage(const NSObject* value);

}  // namespace lp::composer
