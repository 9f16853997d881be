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
      input("speed", "number", {{"name", str("Speed")}, {"minimum", num(0)}, {"maximum", num(10)}, {"default", num(2)}}),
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
                            lp::rt::impOf(&ViewDelegate::shouldDisplay), "c@:@@@");
  lp::rt::addInstanceMethod(cls, "compositionParameterView:didChangeParameterWithKey:",
                            lp::rt::impOf(&ViewDelegate::didChange), "v@:@@");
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
  EXPECT_EQ(view->shownKeys(),
            (std::vector<std::string>{"speed", "mode", "count", "on", "title", "tint", "picture"}));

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
    if (sub->isMemberOfClass(NSTextField::classObject())) label = static_cast<const NSTextField*>(sub.get());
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
      {"on", [](NSControl* c) { return static_cast<NSButton*>(c)->performClick(nullptr); }, Ref<NSObject>(kCFBooleanTrue)},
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
  ASSERT_TRUE(well->performUserChoosePath(NSString::create(fixturePath("orange.png"))));
  auto* image = lp::as<NSImage>(renderer->valueForInputKey(LP_STR("picture")).get());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelsWide(), 4);
}

}  // namespace
