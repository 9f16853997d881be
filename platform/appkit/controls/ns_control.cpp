#include "platform/appkit/controls/ns_control.h"

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/ns_font.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSControl, NSView)

NSControl::~NSControl() = default;

NSFont* NSControl::font() const {
  if (font_) return font_.get();
  static NSFont* const standard = NSFont::systemFontOfSize(NSFont::systemFontSize()).detach();
  return standard;
}

void NSControl::setFont(NSFont* font) { font_ = font; }

void NSControl::setObjectValue(NSObject* value) { setStoredValue(value); }

Ref<NSString> NSControl::stringValue() const {
  NSObject* value = objectValue();
  if (auto* s = lp::as<NSString>(value)) return s;
  if (auto* n = lp::as<NSNumber>(value)) return NSString::create(n->descriptionString());
  return NSString::create("");
}

void NSControl::setStringValue(NSString* value) { setObjectValue(value ? value : NSString::create("").get()); }

double NSControl::doubleValue() const { return lp::doubleValue(objectValue()); }
void NSControl::setDoubleValue(double value) { setObjectValue(NSNumber::numberWithDouble(value)); }
int NSControl::intValue() const { return lp::intValue(objectValue()); }
void NSControl::setIntValue(int value) { setObjectValue(NSNumber::numberWithInt(value)); }
NSInteger NSControl::integerValue() const { return lp::integerValue(objectValue()); }
void NSControl::setIntegerValue(NSInteger value) { setObjectValue(NSNumber::numberWithInteger(value)); }

BOOL NSControl::sendAction(SEL action, NSObject* target) {
  if (!action) return NO;
  return NSApplication::sharedApplication()->sendAction(action, target, this);
}
