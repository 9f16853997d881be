// The parameter view over a renderer: which inputs get rows (the delegate
// decides by selector), which control each type gets, and that an edit
// sets the renderer's input before the delegate hears of it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/panels/ns_color_panel.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/controls/ns_image_view.h"
#include "platform/appkit/controls/ns_pop_up_button.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/controls/ns_stepper.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/appkit/controls/point_pad.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"

using namespace lp::composer::testing;

namespace {

// A delegate that hides keys beginning with "_" and remembers what it was
// asked and told, and what the renderer held when it was told.
class ViewDelegate : public NSObject {
  LP_OBJC_CLASS(ViewDelegate)
 public:
  static BOOL shouldDisplay(id self, SEL, id view, NSString* key, NSDictionary* attributes) {
    auto* d = static_cast<ViewDelegate*>(self);
    d->asked.push_back(key->str());
    d->attributesSeen = d->attributesSeen && attributes != nullptr && view != nullptr;
    return !key->hasPrefix("_");
  }
  static void didChange(id self, SEL, id view, NSString* key) {
    auto* d = static_cast<ViewDelegate*>(self);
    d->changed.push_back(key->str());
    d->valueWhenTold = static_cast<QCCompositionParameterView*>(view)->compositionRenderer()->valueForInputKey(key);
  }
  std::vector<std::string> asked;
  std::vector<std::string> changed;
  bool attributesSeen = true;
  Ref<NSObject> valueWhenTold;
};

Ref<NSObject> input(const char* key, const char* type,
                    std::initializer_list<std::pair<const char*, Ref<NSObject>>> more = {}) {
  auto d = NSMutableDictionary::create();
  d->setObject(str(key), std::string_view("key"));
  d->setObject(str(type), std::string_view("type"));
  for (const auto& [k, v] : more) d->setObject(v.get(), std::string_view(k));
  return d->copy();
}

Ref<QCComposition> everyKindOfInput() {
  auto inputs = array({
      input("speed", "number",
            {{"name", str("Speed")}, {"minimum", num(0)}, {"maximum", num(10)}, {"default", num(2)}}),
      input("mode", "index", {{"menuItems", array({str("Calm"), str("Wild")})}}),
      input("count", "index", {{"maximum", num(5)}}),
      input("on", "boolean"),
      input("title", "string", {{"default", str("hello")}}),
      input("tint", "color"),
      input("picture", "image"),
      input("settings", "structure"),
      input("_protocolInput_NSWindow", "structure"),
      input("_hidden", "number"),
  });
  return QCComposition::compositionWithData(xmlData(compositionFile(dict({{"inputs", inputs}})).get()));
}

class ParameterView : public RendererTest {};

}  // namespace

LP_DEFINE_CLASS(ViewDelegate, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "compositionParameterView:shouldDisplayParameterWithKey:attributes:",
                            lp::rt::impOf<&ViewDelegate::shouldDisplay>(), "c@:@@@");
  lp::rt::addInstanceMethod(
      cls, "compositionParameterView:didChangeParameterWithKey:", lp::rt::impOf<&ViewDelegate::didChange>(), "v@:@@");
})

namespace {

TEST_F(ParameterView, TheDelegateChoosesTheRowsAndEachTypeGetsItsControl) {
  Ref<QCComposition> composition = everyKindOfInput();
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  auto delegate = makeRef<ViewDelegate>();
  auto view = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  view->setDelegate(delegate);
  view->setCompositionRenderer(renderer);

  EXPECT_EQ(delegate->asked, (std::vector<std::string>{"speed", "mode", "count", "on", "title", "tint", "picture",
                                                       "settings", "_protocolInput_NSWindow", "_hidden"}));
  EXPECT_TRUE(delegate->attributesSeen);
  EXPECT_TRUE(view->hasParameters());
  // The structure input was shown by the delegate but has no control.
  EXPECT_EQ(view->shownKeys(), (std::vector<std::string>{"speed", "mode", "count", "on", "title", "tint", "picture"}));

  auto* slider = lp::as<NSSlider>(view->controlForKey("speed"));
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->minValue(), 0.0);
  EXPECT_EQ(slider->maxValue(), 10.0);
  EXPECT_EQ(slider->doubleValue(), 2.0);
  auto* menu = lp::as<NSPopUpButton>(view->controlForKey("mode"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->numberOfItems(), 2);
  auto* stepper = lp::as<NSStepper>(view->controlForKey("count"));
  ASSERT_TRUE(stepper);
  EXPECT_EQ(stepper->maxValue(), 5.0);
  EXPECT_TRUE(lp::as<NSButton>(view->controlForKey("on")));
  auto* field = lp::as<NSTextField>(view->controlForKey("title"));
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->isEditable());
  EXPECT_TRUE(field->stringValue()->isEqualToString("hello"));
  EXPECT_TRUE(lp::as<NSColorWell>(view->controlForKey("tint")));
  EXPECT_TRUE(NSColorPanel::sharedColorPanel()->showsAlpha());
  auto* well = lp::as<NSImageView>(view->controlForKey("picture"));
  ASSERT_TRUE(well);
  EXPECT_TRUE(well->isEditable());

  // Each row: a label that is a plain, non-editable text field with the
  // input's name, beside the control; rows run down from the top.
  NSView* speedRow = slider->superview();
  ASSERT_TRUE(speedRow);
  const NSTextField* label = nullptr;
  for (const auto& sub : speedRow->subviewList()) {
    if (!label && sub->isMemberOfClass(NSTextField::classObject())) label = static_cast<const NSTextField*>(sub.get());
  }
  ASSERT_TRUE(label);
  EXPECT_FALSE(label->isEditable());
  EXPECT_TRUE(label->stringValue()->isEqualToString("Speed"));
  EXPECT_GT(speedRow->frame().origin.y, menu->superview()->frame().origin.y);
}

TEST_F(ParameterView, WithoutADelegateEveryInputThatHasAControlIsShown) {
  Ref<QCRenderer> renderer = rendererFor(everyKindOfInput());
  auto view = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  view->setCompositionRenderer(renderer);
  EXPECT_EQ(view->shownKeys(),
            (std::vector<std::string>{"speed", "mode", "count", "on", "title", "tint", "picture", "_hidden"}));

  // A composition with nothing to show has no parameters.
  auto structures = array({input("settings", "structure")});
  Ref<QCComposition> none =
      QCComposition::compositionWithData(xmlData(compositionFile(dict({{"inputs", structures}})).get()));
  auto empty = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  empty->setCompositionRenderer(rendererFor(none));
  EXPECT_FALSE(empty->hasParameters());
}

TEST_F(ParameterView, AnEditSetsTheInputBeforeTheDelegateIsTold) {
  Ref<QCRenderer> renderer = rendererFor(everyKindOfInput());
  auto delegate = makeRef<ViewDelegate>();
  auto view = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  view->setDelegate(delegate);
  view->setCompositionRenderer(renderer);
  auto red = NSColor::colorWithCalibratedRed(1, 0, 0, 0.5);
  const struct {
    const char* key;
    std::function<BOOL(NSControl*)> edit;
    Ref<NSObject> expected;
  } edits[] = {
      {"speed", [](NSControl* c) { return static_cast<NSSlider*>(c)->performUserEdit(7.5); }, num(7.5)},
      {"mode", [](NSControl* c) { return static_cast<NSPopUpButton*>(c)->performUserSelect(1); }, integer(1)},
      {"count", [](NSControl* c) { return static_cast<NSStepper*>(c)->performUserStep(YES); }, integer(1)},
      {"on", [](NSControl* c) { return static_cast<NSButton*>(c)->performClick(nullptr); },
       Ref<NSObject>(kCFBooleanTrue)},
      {"title", [](NSControl* c) { return static_cast<NSTextField*>(c)->performUserEdit(LP_STR("bye")); }, str("bye")},
      {"tint", [&](NSControl* c) { return static_cast<NSColorWell*>(c)->performUserEdit(red); }, red},
  };
  for (const auto& e : edits) {
    delegate->changed.clear();
    ASSERT_TRUE(e.edit(view->controlForKey(e.key))) << e.key;
    EXPECT_EQ(delegate->changed, std::vector<std::string>{e.key});
    ASSERT_TRUE(delegate->valueWhenTold) << e.key;
    EXPECT_TRUE(delegate->valueWhenTold->isEqual(e.expected))
        << e.key << ": " << delegate->valueWhenTold->descriptionString();
  }

  // An image chosen from a file reaches the image input.
  auto* well = static_cast<NSImageView*>(view->controlForKey("picture"));
  ASSERT_TRUE(well->performUserChoosePath(NSString::create(fixturePath("orange.png"))).ok());
  auto* image = lp::as<NSImage>(renderer->valueForInputKey(LP_STR("picture")).get());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelsWide(), 4);
}

// A number, a point and the kinds whose controls hold their value.
Ref<QCComposition> valuesComposition() {
  auto inputs = array({
      input("speed", "number", {{"minimum", num(0)}, {"maximum", num(10)}, {"default", num(2)}}),
      input("where", "structure",
            {{"default", array({num(0.25), num(0.75)})},
             {"minimum", array({num(0), num(0)})},
             {"maximum", array({num(1), num(2)})}}),
      input("mode", "index", {{"menuItems", array({str("Calm"), str("Wild"), str("Still")})}}),
      input("on", "boolean"),
      input("title", "string"),
      input("tint", "color"),
      input("picture", "image"),
      input("settings", "structure", {{"default", array({num(1), num(2), num(3)})}}),
  });
  return QCComposition::compositionWithData(xmlData(compositionFile(dict({{"inputs", inputs}})).get()));
}

TEST_F(ParameterView, ANumberHasAFieldBesideItsSliderAndAPointAPadAndTwoFields) {
  Ref<QCRenderer> renderer = rendererFor(valuesComposition());
  auto view = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  view->setCompositionRenderer(renderer);
  // Only a structure of two numbers is a point.
  EXPECT_EQ(view->shownKeys(), (std::vector<std::string>{"speed", "where", "mode", "on", "title", "tint", "picture"}));

  const std::vector<NSControl*> number = view->controlsForKey("speed");
  ASSERT_EQ(number.size(), 2u);
  EXPECT_TRUE(lp::as<NSSlider>(number[0]));
  auto* field = lp::as<NSTextField>(number[1]);
  ASSERT_TRUE(field && field->isEditable());
  EXPECT_EQ(field->stringValue()->str(), "2");
  // Side by side, the knob's track left of the field.
  EXPECT_LE(NSMaxX(number[0]->frame()), field->frame().origin.x);

  const std::vector<NSControl*> point = view->controlsForKey("where");
  ASSERT_EQ(point.size(), 3u);
  auto* pad = lp::as<PointPad>(point[0]);
  ASSERT_TRUE(pad);
  EXPECT_EQ(pad->pointValue().x, 0.25);
  EXPECT_EQ(pad->pointValue().y, 0.75);
  EXPECT_EQ(pad->maxValue().y, 2.0);
  EXPECT_EQ(point[1]->stringValue()->str(), "0.25");
  EXPECT_EQ(point[2]->stringValue()->str(), "0.75");
  EXPECT_GT(point[1]->frame().origin.y, point[2]->frame().origin.y);  // x above y
}

// Whoever sets an input, the next drawing shows it: the controls are not a
// copy taken when the rows were built.
TEST_F(ParameterView, TheControlsShowTheInputsCurrentValuesWhenDrawn) {
  Ref<QCRenderer> renderer = rendererFor(valuesComposition());
  auto view = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  view->setCompositionRenderer(renderer);
  Ref<NSImage> image = NSImage::createWithPixels(lp::RasterImage{1, 1, {1, 2, 3, 255}});
  auto tint = NSColor::colorWithCalibratedRed(0.1, 0.2, 0.3, 0.4);
  ASSERT_TRUE(renderer->setValue(num(0.907), LP_STR("speed")));
  ASSERT_TRUE(renderer->setValue(array({num(0.5), num(1.5)}), LP_STR("where")));
  ASSERT_TRUE(renderer->setValue(integer(2), LP_STR("mode")));
  ASSERT_TRUE(renderer->setValue(kCFBooleanTrue, LP_STR("on")));
  ASSERT_TRUE(renderer->setValue(str("hi"), LP_STR("title")));
  ASSERT_TRUE(renderer->setValue(tint, LP_STR("tint")));
  ASSERT_TRUE(renderer->setValue(image, LP_STR("picture")));
  view->viewWillDraw();

  EXPECT_DOUBLE_EQ(view->controlForKey("speed")->doubleValue(), 0.907);
  EXPECT_EQ(view->controlsForKey("speed")[1]->stringValue()->str(), "0.907");
  EXPECT_EQ(static_cast<PointPad*>(view->controlForKey("where"))->pointValue().y, 1.5);
  EXPECT_EQ(view->controlsForKey("where")[2]->stringValue()->str(), "1.5");
  EXPECT_EQ(static_cast<NSPopUpButton*>(view->controlForKey("mode"))->indexOfSelectedItem(), 2);
  EXPECT_EQ(static_cast<NSButton*>(view->controlForKey("on"))->state(), NSControlStateValueOn);
  EXPECT_EQ(view->controlForKey("title")->stringValue()->str(), "hi");
  EXPECT_TRUE(static_cast<NSColorWell*>(view->controlForKey("tint"))->color()->isEqual(tint));
  EXPECT_EQ(static_cast<NSImageView*>(view->controlForKey("picture"))->image(), image.get());

  // A cleared image shows as none.
  ASSERT_TRUE(renderer->setValue(nullptr, LP_STR("picture")));
  view->viewWillDraw();
  EXPECT_FALSE(static_cast<NSImageView*>(view->controlForKey("picture"))->image());
}

TEST_F(ParameterView, ATypedNumberTakesClampedToTheRangeAndOtherTextIsRefused) {
  Ref<QCRenderer> renderer = rendererFor(valuesComposition());
  auto delegate = makeRef<ViewDelegate>();
  auto view = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  view->setDelegate(delegate);
  view->setCompositionRenderer(renderer);
  const struct {
    const char* key;
    std::size_t field;  // 1: a number's field, a point's x; 2: a point's y
    const char* typed;
    bool taken;
    std::vector<double> expected;  // the input afterwards
    const char* shown;             // the field afterwards
  } cases[] = {
      {"speed", 1, "7.25", true, {7.25}, "7.25"}, {"speed", 1, "25", true, {10}, "10"},
      {"speed", 1, "-3", true, {0}, "0"},         {"speed", 1, " 1e0 ", true, {1}, "1"},
      {"speed", 1, "fast", false, {1}, "1"},      {"speed", 1, "", false, {1}, "1"},
      {"speed", 1, "nan", false, {1}, "1"},       {"where", 1, "0.5", true, {0.5, 0.75}, "0.5"},
      {"where", 2, "9", true, {0.5, 2}, "2"},     {"where", 2, "up", false, {0.5, 2}, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " <- \"" + c.typed + "\"");
    delegate->changed.clear();
    auto* field = static_cast<NSTextField*>(view->controlsForKey(c.key)[c.field]);
    ASSERT_TRUE(field->performUserEdit(NSString::create(c.typed)));
    EXPECT_EQ(delegate->changed.size(), c.taken ? 1u : 0u);
    Ref<NSObject> value = renderer->valueForInputKey(NSString::create(c.key));
    std::vector<double> got;
    if (const auto* a = lp::as<NSArray>(value.get())) {
      for (const auto& n : *a) got.push_back(lp::doubleValue(n));
    } else {
      got.push_back(lp::doubleValue(value));
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(field->stringValue()->str(), c.shown);
  }
  // The pad keeps the point inside its range too.
  auto* pad = static_cast<PointPad*>(view->controlForKey("where"));
  ASSERT_TRUE(pad->performUserEdit(NSPoint{-1, 0.5}));
  auto* point = lp::as<NSArray>(renderer->valueForInputKey(LP_STR("where")).get());
  ASSERT_TRUE(point && point->count() == 2);
  EXPECT_EQ(lp::doubleValue(point->objectAtIndex(0)), 0.0);
  EXPECT_EQ(lp::doubleValue(point->objectAtIndex(1)), 0.5);
  EXPECT_EQ(view->controlsForKey("where")[1]->stringValue()->str(), "0");
}

// Rows that need more height than the view has stand in a document that
// scrolls; rows that fit stand from the top as before.
TEST_F(ParameterView, RowsTallerThanTheViewScrollAndEveryRowCanBeBroughtIntoView) {
  auto inputs = NSMutableArray::create();
  for (int i = 0; i < 40; ++i) inputs->addObject(input(("n" + std::to_string(i)).c_str(), "number"));
  Ref<QCRenderer> renderer = rendererFor(
      QCComposition::compositionWithData(xmlData(compositionFile(dict({{"inputs", inputs->copy()}})).get())));
  auto view = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  view->setCompositionRenderer(renderer);
  NSScrollView* scroll = view->scrollView();
  ASSERT_TRUE(scroll);
  EXPECT_TRUE(NSEqualRects(scroll->frame(), view->bounds()));
  const double rows = 40 * QCCompositionParameterView::kRowHeight;
  EXPECT_DOUBLE_EQ(scroll->maxScrollOffset(), 8 + rows + 8 - 400);
  EXPECT_TRUE(scroll->showsVerticalScroller());

  // The row of input i, in the scroll view's coordinates.
  const auto rowIn = [&](int i) {
    NSView* row = view->controlForKey("n" + std::to_string(i))->superview();
    NSRect r = row->frame();
    r.origin.y += scroll->documentView()->frame().origin.y;
    return r;
  };
  EXPECT_DOUBLE_EQ(NSMaxY(rowIn(0)), 400 - 8);
  EXPECT_LT(rowIn(39).origin.y, 0);  // out of sight below
  scroll->scrollToOffset(1e9);
  EXPECT_DOUBLE_EQ(scroll->scrollOffset(), scroll->maxScrollOffset());
  EXPECT_DOUBLE_EQ(rowIn(39).origin.y, 8);
  scroll->scrollSpanToVisible(8 + 3 * 24, 24);  // row 3 comes back at the top
  EXPECT_DOUBLE_EQ(NSMaxY(rowIn(3)), 400);

  // Few rows: nothing to scroll.
  Ref<QCRenderer> few = rendererFor(valuesComposition());
  auto small = QCCompositionParameterView::create(NSMakeRect(0, 0, 300, 400));
  small->setCompositionRenderer(few);
  EXPECT_EQ(small->scrollView()->maxScrollOffset(), 0);
  EXPECT_FALSE(small->scrollView()->showsVerticalScroller());
}

}  // namespace
