#include "platform/appkit/media/ns_font.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/appkit/media/text_metrics.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSFont, NSObject)

NSString* const NSFontAttributeName = lp::internString("NSFont");

namespace {

CGFloat usableSize(CGFloat size) { return std::isfinite(size) && size > 0 ? size : NSFont::systemFontSize(); }

}  // namespace

Ref<NSFont> NSFont::systemFontOfSize(CGFloat size) { return makeRef<NSFont>(LP_STR("DejaVuSans"), usableSize(size)); }

Ref<NSFont> NSFont::labelFontOfSize(CGFloat size) {
  // As on the platform, the label font is the system font: labels and
  // controls line up.
  return systemFontOfSize(size);
}

CGFloat NSFont::systemFontSize() { return lp::systemFontSize(); }

CGFloat NSFont::defaultLineHeight() const { return lp::lineHeight(pointSize_); }

NSSize NSFont::sizeOfText(std::string_view utf8) const {
  const lp::TextSize s = lp::measureText(utf8, pointSize_);
  return NSMakeSize(s.width, s.height);
}

BOOL NSFont::isEqual(const NSObject* other) const {
  if (other == this) return YES;
  const auto* font = dynamic_cast<const NSFont*>(other);
  return font && font->pointSize_ == pointSize_ && font->name_->isEqual(name_);
}

NSUInteger NSFont::hash() const { return name_->hash() ^ std::hash<double>{}(pointSize_); }

std::string NSFont::descriptionString() const {
  char size[32];
  std::snprintf(size, sizeof size, "%g", pointSize_);
  return "<NSFont " + name_->str() + " " + size + "pt>";
}

namespace lp {

NSSize sizeWithAttributes(const NSString* string, const NSDictionary* attributes) {
  if (!string) return NSSize{};
  const NSFont* font =
      attributes ? dynamic_cast<const NSFont*>(attributes->objectForKey(NSFontAttributeName)) : nullptr;
  const TextSize s = measureText(string->view(), font ? font->pointSize() : systemFontSize());
  return NSMakeSize(s.width, s.height);
}

}  // namespace lp
