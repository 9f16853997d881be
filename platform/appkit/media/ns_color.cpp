#include "platform/appkit/media/ns_color.h"

#include <cstdio>
#include <functional>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSColor, NSObject)

Ref<NSColor> NSColor::colorWithCalibratedRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return makeRef<NSColor>(Space::CalibratedRGB, red, green, blue, alpha);
}

Ref<NSColor> NSColor::colorWithDeviceRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return makeRef<NSColor>(Space::DeviceRGB, red, green, blue, alpha);
}

Ref<NSColor> NSColor::colorWithCalibratedWhite(CGFloat white, CGFloat alpha) {
  return makeRef<NSColor>(Space::CalibratedWhite, white, 0, 0, alpha);
}

// The named colours are made once and shared, as on the platform.
NSColor* NSColor::clearColor() {
  static NSColor* const color = colorWithCalibratedWhite(0, 0).detach();
  return color;
}
NSColor* NSColor::whiteColor() {
  static NSColor* const color = colorWithCalibratedWhite(1, 1).detach();
  return color;
}
NSColor* NSColor::blackColor() {
  static NSColor* const color = colorWithCalibratedWhite(0, 1).detach();
  return color;
}

NSString* NSColor::colorSpaceName() const {
  switch (space_) {
    case Space::CalibratedRGB:
      return NSCalibratedRGBColorSpace;
    case Space::DeviceRGB:
      return NSDeviceRGBColorSpace;
    case Space::CalibratedWhite:
      return NSCalibratedWhiteColorSpace;
  }
  return NSCalibratedRGBColorSpace;
}

CGFloat NSColor::redComponent() const { return c_[0]; }
CGFloat NSColor::greenComponent() const { return space_ == Space::CalibratedWhite ? c_[0] : c_[1]; }
CGFloat NSColor::blueComponent() const { return space_ == Space::CalibratedWhite ? c_[0] : c_[2]; }

CGFloat NSColor::whiteComponent() const {
  if (space_ == Space::CalibratedWhite) return c_[0];
  // Rec. 709 luma, the usual reading of an RGB colour as a grey level.
  return 0.2126 * c_[0] + 0.7152 * c_[1] + 0.0722 * c_[2];
}

void NSColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
  if (red) *red = redComponent();
  if (green) *green = greenComponent();
  if (blue) *blue = blueComponent();
  if (alpha) *alpha = c_[3];
}

Ref<NSColor> NSColor::colorUsingColorSpaceName(const NSString* name) const {
  if (!name) return nullptr;
  Space target;
  if (name->isEqualToString(NSCalibratedRGBColorSpace)) {
    target = Space::CalibratedRGB;
  } else if (name->isEqualToString(NSDeviceRGBColorSpace)) {
    target = Space::DeviceRGB;
  } else if (name->isEqualToString(NSCalibratedWhiteColorSpace)) {
    target = Space::CalibratedWhite;
  } else {
    return nullptr;
  }
  if (target == space_) return Ref<NSColor>(const_cast<NSColor*>(this));
  if (target == Space::CalibratedWhite) return colorWithCalibratedWhite(whiteComponent(), c_[3]);
  // Calibrated and device RGB share their numbers here: the player has no
  // colour management between them.
  return makeRef<NSColor>(target, redComponent(), greenComponent(), blueComponent(), c_[3]);
}

BOOL NSColor::isEqual(const NSObject* other) const {
  if (other == this) return YES;
  const auto* color = dynamic_cast<const NSColor*>(other);
  if (!color || color->space_ != space_) return NO;
  const int used = space_ == Space::CalibratedWhite ? 1 : 3;
  for (int i = 0; i < used; ++i) {
    if (c_[i] != color->c_[i]) return NO;
  }
  return c_[3] == color->c_[3];
}

NSUInteger NSColor::hash() const {
  NSUInteger h = static_cast<NSUInteger>(space_);
  for (CGFloat v : c_) h = h * 31 + std::hash<double>{}(v + 0.0);
  return h;
}

std::string NSColor::descriptionString() const {
  char buf[128];
  if (space_ == Space::CalibratedWhite) {
    std::snprintf(buf, sizeof buf, "NSCalibratedWhiteColorSpace %g %g", c_[0], c_[3]);
  } else {
    std::snprintf(buf, sizeof buf, "%s %g %g %g %g", colorSpaceName()->UTF8String(), c_[0], c_[1], c_[2], c_[3]);
  }
  return buf;
}
