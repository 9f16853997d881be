// NSColorWell: a swatch showing a colour that the user changes through the
// colour chooser it opens, for a colour input.
//
// What the caller may rely on:
//  - The value is the colour, never nil (white until one is set; nil or a
//    value that is no colour sets white back).
//  - showsAlpha() is the shared colour panel's setting: the backend offers
//    an opacity control in the chooser only then, and a colour the user
//    chooses while it is off is made opaque (alpha 1), as the platform's
//    panel gives opaque colours without an opacity control. Colours set
//    from code keep their alpha.
//  - performUserEdit is the user choosing a colour; nil is refused.
#pragma once

#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/controls/ns_control.h"

class NSColorWell : public NSControl {
  LP_OBJC_CLASS(NSColorWell)
 public:
  static Ref<NSColorWell> create(NSRect frame) { return makeRef<NSColorWell>(frame); }
  NSColorWell() : NSColorWell(NSRect{}) {}
  explicit NSColorWell(NSRect frame);
  ~NSColorWell() override;

  NSColor* color() const;
  void setColor(NSColor* color);
  void setObjectValue(NSObject* value) override;

  BOOL showsAlpha() const;

  BOOL performUserEdit(NSColor* color);
};
