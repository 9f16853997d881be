// NSControl: a view that holds a value, shows it, and tells its target
// when the user changed it (target-action). The editing controls of a
// parameter panel derive from it; the backend draws them (with Dear ImGui
// on SDL) and hands every finished user edit to the control's
// performUser... method, which changes the value and sends the action, so
// that a headless test can drive a control exactly as a user would.
//
// What the caller may rely on:
//  - The value is one object (objectValue); stringValue, doubleValue and
//    the other readings convert it as the platform converts numbers and
//    strings (nil reads as "" and 0). Subclasses keep it in their own form
//    (a slider clamps it to its range).
//  - Setting the value from code never sends the action; only a user edit
//    does.
//  - sendAction goes through NSApplication's sendAction:to:from: with the
//    control as sender, so a nil target reaches the responder chain. The
//    action has the shape void (id self, SEL, id sender). The target is
//    not retained.
//  - A disabled control refuses user edits: they change nothing, send
//    nothing and answer NO.
//  - Main thread only, like every view.
#pragma once

#include "platform/appkit/media/ns_font.h"
#include "platform/appkit/controls/ns_text_alignment.h"
#include "platform/appkit/views/ns_view.h"

class NSControl : public NSView {
  LP_OBJC_CLASS(NSControl)
 public:
  NSControl() = default;
  explicit NSControl(NSRect frame) : NSView(frame) {}
  ~NSControl() override;

  NSObject* target() const { return target_; }
  void setTarget(NSObject* target) { target_ = target; }
  SEL action() const { return action_; }
  void setAction(SEL action) { action_ = action; }
  NSInteger tag() const { return tag_; }
  void setTag(NSInteger tag) { tag_ = tag; }
  BOOL isEnabled() const { return enabled_; }
  void setEnabled(BOOL flag) {
    enabled_ = flag;
    setNeedsDisplay(YES);
  }

  // The font the control draws its text in; the system font at the
  // system font size unless one was set (nil sets that back).
  NSFont* font() const;
  void setFont(NSFont* font);
  NSTextAlignment alignment() const { return alignment_; }
  void setAlignment(NSTextAlignment alignment) { alignment_ = alignment; }

  virtual NSObject* objectValue() const { return value_.get(); }
  virtual void setObjectValue(NSObject* value);
  // The value as text: a string as it is, a number as it prints, "" for
  // nil or any other kind.
  Ref<NSString> stringValue() const;
  void setStringValue(NSString* value);
  double doubleValue() const;
  void setDoubleValue(double value);
  float floatValue() const { return static_cast<float>(doubleValue()); }
  int intValue() const;
  void setIntValue(int value);
  NSInteger integerValue() const;
  void setIntegerValue(NSInteger value);

  // sendAction:to: answers whether someone took the action; NO for a nil
  // action.
  BOOL sendAction(SEL action, NSObject* target);

 protected:
  // The end of every user edit: NO when disabled (nothing may change),
  // else runs `apply` and sends the control's action to its target.
  template <class Apply>
  BOOL userEdit(Apply&& apply) {
    if (!enabled_) return NO;
    apply();
    sendAction(action_, target_);
    return YES;
  }
  void setStoredValue(NSObject* value) {
    value_ = value;
    setNeedsDisplay(YES);
  }

 private:
  Ref<NSObject> value_;
  Ref<NSFont> font_;
  NSObject* target_ = nullptr;
  SEL action_ = nullptr;
  NSInteger tag_ = 0;
  NSTextAlignment alignment_ = NSTextAlignmentNatural;
  BOOL enabled_ = YES;
};
