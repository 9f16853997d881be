// The published-input parameter view's layout: which inputs count towards
// the frame, which get rows, and where the rows lie. Names are measured by
// a table of exact heights, since the label font cannot give 17 or 17.5
// on demand; one test checks the real label font is what measures by
// default.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/appkit/media/ns_font.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/composer/qc_composition.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"
#include "views/lw_parameter_view.h"

using namespace lp::composer::testing;

namespace {

struct In {
  const char* key;
  const char* type;
  const char* name = nullptr;  // nullptr: no name attribute
};

Ref<QCComposition> compositionWith(const std::vector<In>& inputs) {
  auto list = NSMutableArray::create();
  for (const In& in : inputs) {
    auto d = NSMutableDictionary::create();
    d->setObject(str(in.key), std::string_view("key"));
    d->setObject(str(in.type), std::string_view("type"));
    if (in.name) d->setObject(str(in.name), std::string_view("name"));
    list->addObject(d);
  }
  return QCComposition::compositionWithData(xmlData(compositionFile(dict({{"inputs", list->copy()}})).get()));
}

struct Row {
  NSRect frame;
  std::string label;
};

bool operator==(const Row& a, const Row& b) { return NSEqualRects(a.frame, b.frame) && a.label == b.label; }
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.frame.origin.x << ", " << r.frame.origin.y << ", " << r.frame.size.width << ", "
            << r.frame.size.height << " \"" << r.label << "\"}";
}

// Each row with its label's text, front to back; checks on the way that
// every row holds exactly one label as the view makes them.
std::vector<Row> rowsOf(const LWParameterView& view) {
  std::vector<Row> rows;
  for (const Ref<NSView>& row : view.subviewList()) {
    EXPECT_EQ(row->autoresizingMask(), NSViewMaxYMargin);
    EXPECT_EQ(row->subviewList().size(), 1u);
    if (row->subviewList().size() != 1) continue;
    const auto* label = lp::as<NSTextField>(row->subviewList()[0].get());
    EXPECT_TRUE(label);
    if (!label) continue;
    EXPECT_TRUE(NSEqualRects(label->frame(), NSMakeRect(0, 0, 160, row->frame().size.height)));
    EXPECT_FALSE(label->isEditable());
    EXPECT_FALSE(label->isSelectable());
    EXPECT_FALSE(label->drawsBackground());
    EXPECT_FALSE(label->isBordered());
    EXPECT_FALSE(label->isBezeled());
    EXPECT_EQ(label->alignment(), NSRightTextAlignment);
    rows.push_back({row->frame(), label->stringValue()->str()});
  }
  return rows;
}

class LWParameterViewTest : public RendererTest {
 protected:
  // A view whose names measure as this table says (width, height).
  Ref<LWParameterView> viewMeasuring(std::map<std::string, NSSize> sizes) {
    auto view = LWParameterView::create(NSMakeRect(10, 20, 300, 400));
    view->setTextMeasureForTesting([sizes = std::move(sizes), this](const NSString* text, const NSDictionary* attrs) {
      measuredWith = lp::as<NSFont>(attrs ? attrs->objectForKey(NSFontAttributeName) : nullptr);
      auto it = sizes.find(text->str());
      EXPECT_NE(it, sizes.end()) << "measured an unexpected name: " << text->str();
      return it == sizes.end() ? NSSize{} : it->second;
    });
    return view;
  }
  Ref<NSFont> measuredWith;
};

TEST_F(LWParameterViewTest, LaysOutTheCasesOfTheLayout) {
  const NSSize n17 = NSMakeSize(40, 17);
  const struct Case {
    const char* what;
    std::vector<In> inputs;
    std::map<std::string, NSSize> sizes;
    NSRect frame;
    std::vector<Row> rows;
  } cases[] = {
      {"no inputs", {}, {}, NSMakeRect(0, 0, 0, 0), {}},
      {"only protocol inputs",
       {{"_protocolInput_NSApplication", "structure"}, {"_protocolInput_NSWindow", "structure"}},
       {},
       NSMakeRect(0, 0, 0, 0),
       {}},
      {"number, image, number at 17",
       {{"a", "number", "A"}, {"pic", "image", "Picture"}, {"b", "number", "B"}},
       {{"A", n17}, {"Picture", NSMakeSize(60, 17)}, {"B", n17}},
       NSMakeRect(0, 0, 150, 98),
       {{NSMakeRect(0, 81, 320, 17), "A"}, {NSMakeRect(0, 17, 320, 64), "Picture"}, {NSMakeRect(0, 0, 320, 17), "B"}}},
      {"a structure between two numbers",
       {{"a", "number", "A"}, {"s", "structure", "S"}, {"b", "number", "B"}},
       {{"A", n17}, {"S", n17}, {"B", n17}},
       NSMakeRect(0, 0, 100, 51),
       {{NSMakeRect(0, 34, 320, 17), "A"}, {NSMakeRect(0, 17, 320, 17), "B"}}},
      // The frame grows by 17.5, to 34.5; rows start at 34 and the first
      // is 17 high.
      {"a name of height 17.5",
       {{"a", "number", "Tall"}, {"b", "number", "B"}},
       {{"Tall", NSMakeSize(41, 17.5)}, {"B", n17}},
       NSMakeRect(0, 0, 102.5, 34.5),
       {{NSMakeRect(0, 17, 320, 17), "Tall"}, {NSMakeRect(0, 0, 320, 17), "B"}}},
      // "_protocolInputX" is skipped as a protocol input, by its prefix.
      {"underscored keys that are no protocol inputs; a missing name",
       {{"_private", "number", "Private"}, {"_protocolInputX", "number", "Gone"}, {"plain", "string"}},
       {{"Private", n17}, {"plain", n17}},
       NSMakeRect(0, 0, 100, 34),
       {{NSMakeRect(0, 17, 320, 17), "Private"}, {NSMakeRect(0, 0, 320, 17), "plain"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<QCComposition> composition = compositionWith(c.inputs);
    ASSERT_TRUE(composition);
    Ref<QCRenderer> renderer = rendererFor(composition);
    ASSERT_TRUE(renderer);
    Ref<LWParameterView> view = viewMeasuring(c.sizes);
    view->setRenderer(renderer);
    EXPECT_EQ(view->renderer(), renderer.get());
    EXPECT_TRUE(NSEqualRects(view->frame(), c.frame)) << view->frame().size.width << " x " << view->frame().size.height;
    EXPECT_EQ(rowsOf(*view), c.rows);
  }
}

TEST_F(LWParameterViewTest, ASecondCallWithTheSameRendererAddsEveryRowAgainInPlace) {
  Ref<QCRenderer> renderer = rendererFor(compositionWith({{"a", "number", "A"}, {"b", "color", "B"}}));
  ASSERT_TRUE(renderer);
  Ref<LWParameterView> view = viewMeasuring({{"A", NSMakeSize(30, 17)}, {"B", NSMakeSize(20, 17)}});
  view->setRenderer(renderer);
  const std::vector<Row> first = rowsOf(*view);
  ASSERT_EQ(first.size(), 2u);
  view->setRenderer(renderer);
  EXPECT_EQ(view->renderer(), renderer.get());
  EXPECT_EQ(renderer->retainCount(), 2u);  // ours and the view's: the same one kept, once
  EXPECT_TRUE(NSEqualRects(view->frame(), NSMakeRect(0, 0, 75, 34)));
  std::vector<Row> twice = first;
  twice.insert(twice.end(), first.begin(), first.end());
  EXPECT_EQ(rowsOf(*view), twice);
}

TEST_F(LWParameterViewTest, MeasuresWithTheLabelFontAtTheSystemSize) {
  Ref<QCRenderer> renderer = rendererFor(compositionWith({{"speed", "number", "Speed of the wind"}}));
  ASSERT_TRUE(renderer);
  // What a test measurer is handed is the label font at the system size.
  Ref<LWParameterView> probe = viewMeasuring({{"Speed of the wind", NSMakeSize(10, 17)}});
  probe->setRenderer(renderer);
  ASSERT_TRUE(measuredWith);
  EXPECT_TRUE(measuredWith->isEqual(NSFont::labelFontOfSize(NSFont::systemFontSize())));

  // Without one, that font measures.
  auto view = LWParameterView::create(NSMakeRect(0, 0, 1, 1));
  EXPECT_TRUE(view->autoresizesSubviews());
  view->setRenderer(renderer);
  const Ref<NSDictionary> attributes = NSDictionary::dictionaryWithPairs(
      {{NSFontAttributeName, NSFont::labelFontOfSize(NSFont::systemFontSize()).get()}});
  const NSSize size = lp::sizeWithAttributes(LP_STR("Speed of the wind"), attributes);
  ASSERT_GT(size.width, 0);
  EXPECT_FLOAT_EQ(view->frame().size.width, static_cast<float>(size.width) * 2.5f);
  EXPECT_FLOAT_EQ(view->frame().size.height, static_cast<float>(size.height));
  const std::vector<Row> rows = rowsOf(*view);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].frame.size.height, std::trunc(size.height));
}

}  // namespace
