#include "platform/appkit/media/ns_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/appkit/media/text_metrics.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"

namespace {

Ref<NSDictionary> withFont(NSFont* font) { return NSDictionary::dictionaryWithPairs({{NSFontAttributeName, font}}); }

NSSize sizeOf(const char* text, CGFloat points) {
  return lp::sizeWithAttributes(NSString::create(text), withFont(NSFont::labelFontOfSize(points)));
}

TEST(NSFont, SizesThatAreNoSizeGiveTheSystemFontSize) {
  EXPECT_EQ(NSFont::systemFontSize(), lp::systemFontSize());
  EXPECT_EQ(NSFont::labelFontOfSize(NSFont::systemFontSize())->pointSize(), NSFont::systemFontSize());
  EXPECT_EQ(NSFont::systemFontOfSize(9.5)->pointSize(), 9.5);
  for (CGFloat bad : {0.0, -4.0, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(NSFont::labelFontOfSize(bad)->pointSize(), NSFont::systemFontSize()) << bad;
  EXPECT_TRUE(NSFont::labelFontOfSize(13)->isEqual(NSFont::systemFontOfSize(13)));
  EXPECT_FALSE(NSFont::labelFontOfSize(13)->isEqual(NSFont::labelFontOfSize(14)));
}

TEST(SizeWithAttributes, IsTheFontsMeasureAndDeterministic) {
  const NSSize first = sizeOf("Blend amount", 13);
  EXPECT_EQ(first, sizeOf("Blend amount", 13));
  const lp::TextSize direct = lp::measureText("Blend amount", 13);
  EXPECT_EQ(first, NSMakeSize(direct.width, direct.height));
  EXPECT_GT(first.width, 0);
  EXPECT_EQ(first.height, lp::lineHeight(13));
}

TEST(SizeWithAttributes, GrowsWithTextAndPointSize) {
  EXPECT_LT(sizeOf("Blend", 13).width, sizeOf("Blend amount", 13).width);
  EXPECT_EQ(sizeOf("Blend", 13).height, sizeOf("Blend amount", 13).height);
  EXPECT_LT(sizeOf("Blend", 11).width, sizeOf("Blend", 13).width);
  EXPECT_LT(sizeOf("Blend", 11).height, sizeOf("Blend", 13).height);
  EXPECT_NEAR(sizeOf("one\ntwo", 13).height, 2 * sizeOf("one", 13).height, 1e-9);
}

TEST(SizeWithAttributes, WithoutAFontMeasuresAtTheSystemFontSize) {
  Ref<NSString> text = NSString::create("Speed");
  const NSSize system = sizeOf("Speed", NSFont::systemFontSize());
  EXPECT_EQ(lp::sizeWithAttributes(text, nullptr), system);
  EXPECT_EQ(lp::sizeWithAttributes(text, NSDictionary::dictionary()), system);
  // A value that is no font under the font key is ignored, not trusted.
  Ref<NSDictionary> wrongKind =
      NSDictionary::dictionaryWithPairs({{NSFontAttributeName, NSNumber::numberWithDouble(40)}});
  EXPECT_EQ(lp::sizeWithAttributes(text, wrongKind), system);
}

TEST(SizeWithAttributes, NilAndEmptyStrings) {
  EXPECT_EQ(lp::sizeWithAttributes(nullptr, withFont(NSFont::labelFontOfSize(13))), NSSize{});
  const NSSize empty = sizeOf("", 13);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, lp::lineHeight(13));
}

}  // namespace
