// NSTextField: a line of text in a view, either a static label or a field
// the user edits. The parameter view makes its labels from it, and the
// parameter panel's white-label pass recolours the ones that are not
// editable.
//
// What the caller may rely on:
//  - A new field is as the platform makes one with initWithFrame:
//    editable, selectable, bezeled, not bordered, drawing a background;
//    its text is "" in the control text colour (black) on the text
//    background colour (white), in the system font, naturally aligned.
//  - Those two colours are the appearance's own: until a colour is set
//    (and again once nil sets it back), usesSystemTextColor or
//    usesSystemBackgroundColor is true, and a painter draws that colour in
//    its panel's theme (light text on dark fields in a HUD panel). A
//    colour that is set, even black or white, is drawn as it is.
//  - Making a field editable makes it selectable too; making it not
//    selectable makes it not editable, as on the platform.
//  - Setting a bezel and a border are independent records; the backend
//    draws a bezel when both are set.
//  - performUserEdit is the end of the user's editing (Return, or the
//    field lost the focus): refused unless the field is editable and
//    enabled; otherwise the text becomes the value and the action is sent.
//  - Main thread only.
#pragma once

#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/controls/ns_control.h"

class NSTextField : public NSControl {
  LP_OBJC_CLASS(NSTextField)
 public:
  static Ref<NSTextField> create(NSRect frame) { return makeRef<NSTextField>(frame); }
  // labelWithString: a static label (not editable, not selectable, no
  // bezel, border or background) sized to its text.
  static Ref<NSTextField> labelWithString(NSString* text);

  NSTextField() : NSTextField(NSRect{}) {}
  explicit NSTextField(NSRect frame);
  ~NSTextField() override;

  BOOL isEditable() const { return editable_; }
  void setEditable(BOOL flag);
  BOOL isSelectable() const { return selectable_; }
  void setSelectable(BOOL flag);
  BOOL drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(BOOL flag) { drawsBackground_ = flag; }
  BOOL isBordered() const { return bordered_; }
  void setBordered(BOOL flag) { bordered_ = flag; }
  BOOL isBezeled() const { return bezeled_; }
  void setBezeled(BOOL flag) { bezeled_ = flag; }

  // Never nil: nil sets the default back.
  NSColor* textColor() const { return textColor_.get(); }
  void setTextColor(NSColor* color);
  NSColor* backgroundColor() const { return backgroundColor_.get(); }
  void setBackgroundColor(NSColor* color);
  BOOL usesSystemTextColor() const { return systemTextColor_; }
  BOOL usesSystemBackgroundColor() const { return systemBackgroundColor_; }

  // The value is always a string.
  void setObjectValue(NSObject* value) override;

  // The user finished editing with `text` (nil counts as "").
  BOOL performUserEdit(NSString* text);

 private:
  Ref<NSColor> textColor_;
  Ref<NSColor> backgroundColor_;
  BOOL editable_ = YES;
  BOOL selectable_ = YES;
  BOOL drawsBackground_ = YES;
  BOOL bordered_ = NO;
  BOOL bezeled_ = YES;
  BOOL systemTextColor_ = YES;
  BOOL systemBackgroundColor_ = YES;
};
