// NSFont: a font at a point size, and NSFontAttributeName, the key under
// which a text attribute dictionary names its font.
//
// Every font of the program is DejaVu Sans measured through text_metrics.h,
// so that a label measures the same on every machine. The label font is the
// system font, as on the platform.
//
// What the caller may rely on:
//  - A size that is not a positive finite number (0 included, as the
//    platform reads 0) gives a font at systemFontSize().
//  - Fonts compare equal when name and size are equal.
//  - Fonts are immutable; any thread may use one.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/ns_geometry.h"
#include "platform/foundation/ns_string.h"

class NSDictionary;

class NSFont : public NSObject {
  LP_OBJC_CLASS(NSFont)
 public:
  static Ref<NSFont> systemFontOfSize(CGFloat size);
  static Ref<NSFont> labelFontOfSize(CGFloat size);
  // The size of the standard label and control text, in points (13).
  static CGFloat systemFontSize();

  CGFloat pointSize() const { return pointSize_; }
  NSString* fontName() const { return name_; }
  // The height of one line of text in this font.
  CGFloat defaultLineHeight() const;
  // The size of UTF-8 text drawn in this font (lines end at '\n').
  NSSize sizeOfText(std::string_view utf8) const;

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override;
  std::string descriptionString() const override;

  // For makeRef; use the factories.
  NSFont(NSString* name, CGFloat pointSize) : name_(name), pointSize_(pointSize) {}

 private:
  Ref<NSString> name_;
  CGFloat pointSize_;
};

// The attribute key for an NSFont in a text attribute dictionary.
extern NSString* const NSFontAttributeName;

namespace lp {

// sizeWithAttributes: for NSString, which lives below appkit. Measures with
// the NSFont under NSFontAttributeName; a missing font attribute (or a
// value that is no font) measures at the system font size. Other
// attributes do not change the size. A nil string has a zero size; an
// empty string is one empty line: zero wide, one line high.
NSSize sizeWithAttributes(const NSString* string, const NSDictionary* attributes);

}  // namespace lp
