#include "platform/appkit/controls/ns_button.h"

#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSButton, NSControl)

NSButton::NSButton(NSRect frame) : NSControl(frame), title_(NSString::create("Button")) {
  setState(NSControlStateValueOff);
}

NSButton::~NSButton() = default;

Ref<NSButton> NSButton::checkboxWithTitle(NSString* title, NSObject* target, SEL action) {
  Ref<NSButton> box = makeRef<NSButton>(NSRect{});
  box->setButtonType(NSButtonTypeSwitch);
  box->setTitle(title);
  box->setTarget(target);
  box->setAction(action);
  return box;
}

void NSButton::setTitle(NSString* title) {
  title_ = title ? title : NSString::create("").get();
  setNeedsDisplay(YES);
}

NSControlStateValue NSButton::state() const { return integerValue(); }

void NSButton::setState(NSControlStateValue state) {
  if (state != NSControlStateValueOff && state != NSControlStateValueMixed) state = NSControlStateValueOn;
  setStoredValue(NSNumber::numberWithInteger(state));
}

void NSButton::setObjectValue(NSObject* value) { setState(lp::integerValue(value)); }

BOOL NSButton::performClick(NSObject*) {
  return userEdit([&] {
    switch (type_) {
      case NSButtonTypeSwitch:
      case NSButtonTypePushOnPushOff:
      case NSButtonTypeToggle:
      case NSButtonTypeOnOff:
        setState(state() == NSControlStateValueOn ? NSControlStateValueOff : NSControlStateValueOn);
        break;
      case NSButtonTypeRadio:
        setState(NSControlStateValueOn);
        break;
      default:
        break;
    }
  });
}
