// NSButton: a push button or, the kind a parameter panel uses for a
// boolean input, a checkbox (NSButtonTypeSwitch) whose state is on or off.
//
// What the caller may rely on:
//  - The value is the state: NSControlStateValueOff (0), On (1) or Mixed
//    (-1); setting any other whole number sets On (a value is read as a
//    whole number first). intValue and friends read the state.
//  - performClick is the user's click: toggling kinds (switch, push on /
//    push off, toggle, on-off) go from On to Off and from Off or Mixed to
//    On; a radio button goes On; momentary kinds keep their state. Then the
//    action is sent.
//  - A new button is a momentary push button titled "Button", as on the
//    platform; checkboxWithTitle makes a checkbox.
#pragma once

#include "platform/appkit/controls/ns_control.h"

enum NSButtonType : NSUInteger {
  NSButtonTypeMomentaryLight = 0,
  NSButtonTypePushOnPushOff = 1,
  NSButtonTypeToggle = 2,
  NSButtonTypeSwitch = 3,
  NSButtonTypeRadio = 4,
  NSButtonTypeMomentaryChange = 5,
  NSButtonTypeOnOff = 6,
  NSButtonTypeMomentaryPushIn = 7,
};
inline constexpr NSButtonType NSSwitchButton = NSButtonTypeSwitch;

using NSControlStateValue = NSInteger;
inline constexpr NSControlStateValue NSControlStateValueMixed = -1;
inline constexpr NSControlStateValue NSControlStateValueOff = 0;
inline constexpr NSControlStateValue NSControlStateValueOn = 1;
inline constexpr NSControlStateValue NSMixedState = NSControlStateValueMixed;
inline constexpr NSControlStateValue NSOffState = NSControlStateValueOff;
inline constexpr NSControlStateValue NSOnState = NSControlStateValueOn;

class NSButton : public NSControl {
  LP_OBJC_CLASS(NSButton)
 public:
  static Ref<NSButton> create(NSRect frame) { return makeRef<NSButton>(frame); }
  // checkboxWithTitle:target:action:
  static Ref<NSButton> checkboxWithTitle(NSString* title, NSObject* target, SEL action);

  NSButton() : NSButton(NSRect{}) {}
  explicit NSButton(NSRect frame);
  ~NSButton() override;

  NSButtonType buttonType() const { return type_; }
  void setButtonType(NSButtonType type) { type_ = type; }
  NSString* title() const { return title_.get(); }
  void setTitle(NSString* title);

  NSControlStateValue state() const;
  void setState(NSControlStateValue state);
  void setObjectValue(NSObject* value) override;

  // performClick: the user clicked the button.
  BOOL performClick(NSObject* sender);

 private:
  Ref<NSString> title_;
  NSButtonType type_ = NSButtonTypeMomentaryPushIn;
};
