// NSColor: a colour with its colour space. Three spaces are modelled: the
// calibrated RGB space (the default for colours the player makes), device
// RGB, and the calibrated white space of the platform's named grey colours
// (whiteColor, blackColor, clearColor).
//
// What the caller may rely on:
//  - Components are kept as given (no clamping), in doubles.
//  - isEqual compares the space and the four components exactly, as the
//    platform does: whiteColor is not equal to the calibrated RGB colour
//    (1, 1, 1, 1), but its colorUsingColorSpaceName(NSCalibratedRGBColorSpace)
//    is.
//  - getRed:green:blue:alpha: works on every colour here (a white colour
//    gives its white level as all three).
//  - Immutable; any thread.
#pragma once

#include "platform/foundation/ns_geometry.h"
#include "platform/foundation/ns_string.h"

#define NSCalibratedRGBColorSpace LP_STR("NSCalibratedRGBColorSpace")
#define NSDeviceRGBColorSpace LP_STR("NSDeviceRGBColorSpace")
#define NSCalibratedWhiteColorSpace LP_STR("NSCalibratedWhiteColorSpace")

class NSColor : public NSObject {
  LP_OBJC_CLASS(NSColor)
 public:
  enum class Space { CalibratedRGB, DeviceRGB, CalibratedWhite };

  static Ref<NSColor> colorWithCalibratedRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static Ref<NSColor> colorWithDeviceRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static Ref<NSColor> colorWithCalibratedWhite(CGFloat white, CGFloat alpha);
  static NSColor* clearColor();  // white 0, alpha 0
  static NSColor* whiteColor();  // white 1, alpha 1
  static NSColor* blackColor();  // white 0, alpha 1

  Space space() const { return space_; }
  NSString* colorSpaceName() const;
  void getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
  CGFloat redComponent() const;
  CGFloat greenComponent() const;
  CGFloat blueComponent() const;
  CGFloat alphaComponent() const { return c_[3]; }
  CGFloat whiteComponent() const;
  // The colour in another space, or nil for a space this platform does not
  // know. The same object when it is already in that space.
  Ref<NSColor> colorUsingColorSpaceName(const NSString* name) const;

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override;
  std::string descriptionString() const override;

  NSColor(Space space, CGFloat a, CGFloat b, CGFloat c, CGFloat alpha) : space_(space), c_{a, b, c, alpha} {}

 private:
  Space space_;
  // RGB spaces: red, green, blue, alpha; the white space: white, -, -, alpha.
  CGFloat c_[4];
};
