#include "platform/appkit/controls/ns_text_field.h"

#include "platform/appkit/media/ns_font.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSTextField, NSControl)

namespace {
// The platform's controlTextColor and textBackgroundColor, as greys.
NSColor* defaultTextColor() { return NSColor::blackColor(); }
NSColor* defaultBackgroundColor() { return NSColor::whiteColor(); }
}  // namespace

NSTextField::NSTextField(NSRect frame)
    : NSControl(frame), textColor_(defaultTextColor()), backgroundColor_(defaultBackgroundColor()) {
  setStoredValue(NSString::create(""));
}

NSTextField::~NSTextField() = default;

Ref<NSTextField> NSTextField::labelWithString(NSString* text) {
  Ref<NSTextField> label = makeRef<NSTextField>(NSRect{});
  label->setStringValue(text);
  label->setEditable(NO);
  label->setSelectable(NO);
  label->setBezeled(NO);
  label->setBordered(NO);
  label->setDrawsBackground(NO);
  const NSSize size = lp::sizeWithAttributes(label->stringValue(),
                                             NSDictionary::dictionaryWithPairs({{NSFontAttributeName, label->font()}}));
  label->setFrameSize(size);
  return label;
}

void NSTextField::setEditable(BOOL flag) {
  editable_ = flag;
  if (flag) selectable_ = YES;
}

void NSTextField::setSelectable(BOOL flag) {
  selectable_ = flag;
  if (!flag) editable_ = NO;
}

void NSTextField::setTextColor(NSColor* color) {
  textColor_ = color ? color : defaultTextColor();
  systemTextColor_ = color == nullptr;
  setNeedsDisplay(YES);
}

void NSTextField::setBackgroundColor(NSColor* color) {
  backgroundColor_ = color ? color : defaultBackgroundColor();
  systemBackgroundColor_ = color == nullptr;
  setNeedsDisplay(YES);
}

void NSTextField::setObjectValue(NSObject* value) {
  if (auto* s = lp::as<NSString>(value)) {
    setStoredValue(s);
  } else if (auto* n = lp::as<NSNumber>(value)) {
    setStoredValue(NSString::create(n->descriptionString()));
  } else {
    setStoredValue(NSString::create(value ? value->descriptionString() : std::string()));
  }
}

BOOL NSTextField::performUserEdit(NSString* text) {
  if (!editable_) return NO;
  return userEdit([&] { setStringValue(text); });
}
