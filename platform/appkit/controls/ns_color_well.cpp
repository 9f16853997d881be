#include "platform/appkit/controls/ns_color_well.h"

#include "platform/appkit/panels/ns_color_panel.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSColorWell, NSControl)

NSColorWell::NSColorWell(NSRect frame) : NSControl(frame) { setColor(nullptr); }

NSColorWell::~NSColorWell() = default;

NSColor* NSColorWell::color() const { return static_cast<NSColor*>(objectValue()); }

void NSColorWell::setColor(NSColor* color) { setStoredValue(color ? color : NSColor::whiteColor()); }

void NSColorWell::setObjectValue(NSObject* value) { setColor(lp::as<NSColor>(value)); }

BOOL NSColorWell::showsAlpha() const { return NSColorPanel::sharedColorPanel()->showsAlpha(); }

BOOL NSColorWell::performUserEdit(NSColor* chosen) {
  if (!chosen) return NO;
  return userEdit([&] {
    if (showsAlpha() || chosen->alphaComponent() == 1.0) {
      setColor(chosen);
      return;
    }
    CGFloat r = 0, g = 0, b = 0, a = 0;
    chosen->getRed(&r, &g, &b, &a);
    setColor(NSColor::colorWithCalibratedRed(r, g, b, 1.0));
  });
}
