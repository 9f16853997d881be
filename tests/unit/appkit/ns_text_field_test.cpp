#include "platform/appkit/controls/ns_text_field.h"

#include <gtest/gtest.h>

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/runtime/runtime.h"

// A subclass, as a search field or a custom label would be: the
// white-label pass must tell it from a plain text field.
class CaptionField : public NSTextField {
  LP_OBJC_CLASS(CaptionField)
};
LP_DEFINE_CLASS(CaptionField, NSTextField)

namespace {

Ref<NSString> str(const char* s) { return NSString::create(s); }

TEST(NSTextField, StartsAsAnEditableBezeledField) {
  Ref<NSTextField> field = NSTextField::create(NSMakeRect(0, 0, 160, 17));
  EXPECT_TRUE(field->isEditable());
  EXPECT_TRUE(field->isSelectable());
  EXPECT_TRUE(field->isBezeled());
  EXPECT_FALSE(field->isBordered());
  EXPECT_TRUE(field->drawsBackground());
  EXPECT_EQ(field->alignment(), NSNaturalTextAlignment);
  EXPECT_TRUE(field->stringValue()->isEqualToString(""));
  EXPECT_TRUE(field->textColor()->isEqual(NSColor::blackColor()));
  EXPECT_TRUE(field->backgroundColor()->isEqual(NSColor::whiteColor()));
  EXPECT_EQ(field->font()->pointSize(), NSFont::systemFontSize());
  EXPECT_EQ(field->frame(), NSMakeRect(0, 0, 160, 17));
}

TEST(NSTextField, TakesTheParameterLabelSettings) {
  Ref<NSTextField> label = NSTextField::create(NSMakeRect(0, 0, 160, 17));
  label->setStringValue(str("Blend amount"));
  label->setEditable(NO);
  label->setSelectable(NO);
  label->setDrawsBackground(NO);
  label->setBordered(NO);
  label->setBezeled(NO);
  label->setAlignment(NSRightTextAlignment);

  EXPECT_TRUE(label->stringValue()->isEqualToString("Blend amount"));
  EXPECT_FALSE(label->isEditable());
  EXPECT_FALSE(label->isSelectable());
  EXPECT_FALSE(label->drawsBackground());
  EXPECT_FALSE(label->isBordered());
  EXPECT_FALSE(label->isBezeled());
  EXPECT_EQ(label->alignment(), NSRightTextAlignment);
  EXPECT_EQ(NSUInteger(NSRightTextAlignment), 1u);
  EXPECT_EQ(NSUInteger(NSCenterTextAlignment), 2u);
  EXPECT_FALSE(label->performUserEdit(str("typed"))) << "a label takes no typing";
  EXPECT_TRUE(label->stringValue()->isEqualToString("Blend amount"));
}

TEST(NSTextField, EditableImpliesSelectable) {
  Ref<NSTextField> field = NSTextField::create(NSRect{});
  field->setSelectable(NO);
  EXPECT_FALSE(field->isEditable());
  field->setEditable(YES);
  EXPECT_TRUE(field->isSelectable());
  field->setEditable(NO);
  EXPECT_TRUE(field->isSelectable()) << "not editable leaves selectable alone";
}

TEST(NSTextField, ColoursAndTheWhiteLabelTest) {
  Ref<NSTextField> plain = NSTextField::create(NSRect{});
  Ref<NSTextField> caption = makeRef<CaptionField>();
  // The white-label pass recolours exactly the plain text fields.
  EXPECT_TRUE(plain->isMemberOfClass(NSTextField::classObject()));
  EXPECT_FALSE(caption->isMemberOfClass(NSTextField::classObject()));
  EXPECT_TRUE(caption->isKindOfClass(NSTextField::classObject()));
  EXPECT_STREQ(class_getName(plain->getClass()), "NSTextField");

  plain->setTextColor(NSColor::whiteColor());
  EXPECT_TRUE(plain->textColor()->isEqual(NSColor::whiteColor()));
  plain->setTextColor(nullptr);
  EXPECT_TRUE(plain->textColor()->isEqual(NSColor::blackColor()));
  plain->setBackgroundColor(NSColor::clearColor());
  EXPECT_TRUE(plain->backgroundColor()->isEqual(NSColor::clearColor()));
}

TEST(NSTextField, ValueIsAlwaysText) {
  Ref<NSTextField> field = NSTextField::create(NSRect{});
  field->setDoubleValue(0.5);
  EXPECT_TRUE(field->stringValue()->isEqualToString("0.5"));
  EXPECT_TRUE(field->objectValue()->isKindOfClass(NSString::classObject()));
  field->setStringValue(nullptr);
  EXPECT_TRUE(field->stringValue()->isEqualToString(""));
  field->setStringValue(str("12 apples"));
  EXPECT_EQ(field->intValue(), 12);
}

TEST(NSTextField, LabelWithStringIsSizedToItsText) {
  Ref<NSTextField> label = NSTextField::labelWithString(str("Speed"));
  EXPECT_FALSE(label->isEditable());
  EXPECT_FALSE(label->isBezeled());
  EXPECT_FALSE(label->drawsBackground());
  const NSSize expected =
      lp::sizeWithAttributes(str("Speed"), NSDictionary::dictionaryWithPairs({{NSFontAttributeName, label->font()}}));
  EXPECT_EQ(label->frame().size, expected);
}

}  // namespace
