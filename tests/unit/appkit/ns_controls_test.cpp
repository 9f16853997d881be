#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/panels/ns_color_panel.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/controls/ns_image_view.h"
#include "platform/appkit/controls/ns_pop_up_button.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/controls/ns_stepper.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/ns_number.h"
#include "platform/runtime/runtime.h"

// A target that knows valueChanged: only through the runtime, as a
// controller's action method is known.
class ActionRecorder : public NSObject {
  LP_OBJC_CLASS(ActionRecorder)
 public:
  std::vector<NSObject*> senders;

  static void valueChanged(id self, SEL, id sender) { static_cast<ActionRecorder*>(self)->senders.push_back(sender); }
};

LP_DEFINE_CLASS(ActionRecorder, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "valueChanged:", lp::rt::impOf<&ActionRecorder::valueChanged>(), "v@:@");
})

namespace {

namespace fs = std::filesystem;

SEL valueChanged() { return LP_SEL("valueChanged:"); }

Ref<NSString> str(const char* s) { return NSString::create(s); }

// A file holding a 2 x 1 TIFF, and one holding text, for the image well.
struct ImageFiles {
  ImageFiles() {
    const std::string stem = (fs::temp_directory_path() / ("lp_controls_" + std::to_string(::getpid()))).string();
    image = stem + ".tif";
    text = stem + ".txt";
    lp::RasterImage pixels{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
    NSImage::createWithPixels(pixels)->TIFFRepresentation()->writeToFile(image, YES);
    NSData::dataWithBytes("not an image", 12)->writeToFile(text, YES);
  }
  ~ImageFiles() {
    fs::remove(image);
    fs::remove(text);
  }
  std::string image, text;
};

// One row per editing control: how a user edits it, how code sets it, and
// what the value is after the user's edit.
struct ControlCase {
  const char* name;
  Ref<NSControl> control;
  std::function<BOOL()> userEdit;
  std::function<void()> codeSet;
  std::function<bool()> editedValueIsThere;
};

std::vector<ControlCase> controlCases(const ImageFiles& files) {
  std::vector<ControlCase> cases;
  {
    Ref<NSSlider> s = NSSlider::create(NSMakeRect(0, 0, 100, 20));
    s->setMaxValue(10);
    cases.push_back({"slider", s, [s] { return s->performUserEdit(7.5); }, [s] { s->setDoubleValue(3); },
                     [s] { return s->doubleValue() == 7.5; }});
  }
  {
    Ref<NSButton> b = NSButton::checkboxWithTitle(str("Mirror"), nullptr, nullptr);
    cases.push_back({"checkbox", b, [b] { return b->performClick(nullptr); },
                     [b] { b->setState(NSControlStateValueOff); },
                     [b] { return b->state() == NSControlStateValueOn; }});
  }
  {
    Ref<NSStepper> s = NSStepper::create(NSRect{});
    s->setIncrement(5);
    cases.push_back({"stepper", s, [s] { return s->performUserStep(YES); }, [s] { s->setIntegerValue(2); },
                     [s] { return s->integerValue() == 7; }});
  }
  {
    Ref<NSPopUpButton> p = NSPopUpButton::create(NSRect{});
    p->addItemsWithTitles(NSArray::arrayWithObjects({str("Add"), str("Multiply"), str("Screen")}));
    cases.push_back({"pop-up", p, [p] { return p->performUserSelect(2); }, [p] { p->selectItemAtIndex(1); },
                     [p] { return p->titleOfSelectedItem()->isEqualToString("Screen"); }});
  }
  {
    Ref<NSColorWell> w = NSColorWell::create(NSRect{});
    Ref<NSColor> red = NSColor::colorWithCalibratedRed(1, 0, 0, 1);
    cases.push_back({"colour well", w, [w, red] { return w->performUserEdit(red); },
                     [w] { w->setColor(NSColor::blackColor()); }, [w, red] { return w->color()->isEqual(red); }});
  }
  {
    Ref<NSImageView> v = NSImageView::create(NSRect{});
    v->setEditable(YES);
    const std::string path = files.image;
    cases.push_back({"image well", v, [v, path] { return v->performUserChoosePath(NSString::create(path)).ok(); },
                     [v] { v->setImage(nullptr); },
                     [v] { return v->image() && v->image()->size() == NSMakeSize(2, 1); }});
  }
  {
    Ref<NSTextField> f = NSTextField::create(NSRect{});
    cases.push_back({"text field", f, [f] { return f->performUserEdit(str("0.25")); },
                     [f] { f->setStringValue(str("x")); }, [f] { return f->doubleValue() == 0.25; }});
  }
  return cases;
}

TEST(Controls, UserEditSendsTheActionToTheTargetAndCodeDoesNot) {
  ImageFiles files;
  for (ControlCase& c : controlCases(files)) {
    Ref<ActionRecorder> target = makeRef<ActionRecorder>();
    c.control->setTarget(target);
    c.control->setAction(valueChanged());

    c.codeSet();
    EXPECT_TRUE(target->senders.empty()) << c.name << ": setting from code sent the action";

    EXPECT_TRUE(c.userEdit()) << c.name;
    EXPECT_TRUE(c.editedValueIsThere()) << c.name;
    ASSERT_EQ(target->senders.size(), 1u) << c.name;
    EXPECT_EQ(target->senders[0], c.control.get()) << c.name << ": the sender is the control";
  }
}

TEST(Controls, DisabledControlsRefuseUserEdits) {
  ImageFiles files;
  for (ControlCase& c : controlCases(files)) {
    Ref<ActionRecorder> target = makeRef<ActionRecorder>();
    c.control->setTarget(target);
    c.control->setAction(valueChanged());
    c.control->setEnabled(NO);
    Ref<NSObject> before = c.control->objectValue();
    EXPECT_FALSE(c.userEdit()) << c.name;
    EXPECT_EQ(c.control->objectValue(), before.get()) << c.name;
    EXPECT_TRUE(target->senders.empty()) << c.name;
  }
}

TEST(Controls, NilTargetReachesTheApplicationsDelegate) {
  Ref<ActionRecorder> delegate = makeRef<ActionRecorder>();
  NSApplication* app = NSApplication::sharedApplication();
  NSObject* previous = app->delegate();
  app->setDelegate(delegate);
  Ref<NSSlider> slider = NSSlider::create(NSRect{});
  slider->setAction(valueChanged());
  EXPECT_TRUE(slider->performUserEdit(0.5));
  app->setDelegate(previous);
  ASSERT_EQ(delegate->senders.size(), 1u);
  EXPECT_EQ(delegate->senders[0], slider.get());

  // Nobody answers an unknown action; the edit itself still happens.
  slider->setAction(LP_SEL("noSuchAction:"));
  EXPECT_TRUE(slider->performUserEdit(0.75));
  EXPECT_EQ(slider->doubleValue(), 0.75);
  EXPECT_FALSE(slider->sendAction(nullptr, delegate));
}

TEST(Slider, KeepsItsValueInsideTheRange) {
  struct Case {
    double min, max, set, expected;
  };
  const Case cases[] = {
      {0, 1, 0.5, 0.5},        {0, 1, 2, 1},        {0, 1, -1, 0}, {-5, 5, -7, -5},
      {0, 1, std::nan(""), 0}, {0, 1, INFINITY, 1}, {3, 1, 2, 3},
  };
  for (const Case& c : cases) {
    Ref<NSSlider> s = NSSlider::create(NSRect{});
    s->setMinValue(c.min);
    s->setMaxValue(c.max);
    s->setDoubleValue(c.set);
    EXPECT_EQ(s->doubleValue(), c.expected) << c.min << ".." << c.max << " set " << c.set;
    EXPECT_TRUE(s->performUserEdit(c.set));
    EXPECT_EQ(s->doubleValue(), c.expected) << "user edit " << c.set;
  }
  // Moving a bound past the value takes the value along.
  Ref<NSSlider> s = NSSlider::create(NSRect{});
  s->setDoubleValue(0.8);
  s->setMaxValue(0.5);
  EXPECT_EQ(s->doubleValue(), 0.5);
  s->setStringValue(str("0.25"));
  EXPECT_EQ(s->doubleValue(), 0.25);
}

TEST(Stepper, StepsWrapByDefaultAndStopAtTheEndsWithoutWrapping) {
  Ref<NSStepper> s = NSStepper::create(NSRect{});
  EXPECT_EQ(s->maxValue(), 59);
  s->setMaxValue(10);
  s->setIncrement(4);
  std::vector<NSInteger> seen;
  for (int i = 0; i < 4; ++i) {
    s->performUserStep(YES);
    seen.push_back(s->integerValue());
  }
  EXPECT_EQ(seen, (std::vector<NSInteger>{4, 8, 0, 4}));
  s->setIntegerValue(0);
  s->performUserStep(NO);
  EXPECT_EQ(s->integerValue(), 10);

  s->setValueWraps(NO);
  s->setIntegerValue(8);
  s->performUserStep(YES);
  EXPECT_EQ(s->integerValue(), 10);
  s->setIntegerValue(1);
  s->performUserStep(NO);
  EXPECT_EQ(s->integerValue(), 0);
}

TEST(Button, ClickChangesStateByKind) {
  struct Case {
    NSButtonType type;
    NSControlStateValue from, to;
  };
  const Case cases[] = {
      {NSButtonTypeSwitch, NSOffState, NSOnState},
      {NSButtonTypeSwitch, NSOnState, NSOffState},
      {NSButtonTypeSwitch, NSMixedState, NSOnState},
      {NSButtonTypePushOnPushOff, NSOffState, NSOnState},
      {NSButtonTypeRadio, NSOnState, NSOnState},
      {NSButtonTypeRadio, NSOffState, NSOnState},
      {NSButtonTypeMomentaryPushIn, NSOffState, NSOffState},
  };
  for (const Case& c : cases) {
    Ref<NSButton> b = NSButton::create(NSRect{});
    b->setButtonType(c.type);
    b->setState(c.from);
    EXPECT_TRUE(b->performClick(nullptr));
    EXPECT_EQ(b->state(), c.to) << "type " << c.type << " from " << c.from;
  }
  Ref<NSButton> b = NSButton::create(NSRect{});
  b->setState(7);
  EXPECT_EQ(b->state(), NSOnState);
  b->setObjectValue(NSNumber::numberWithBool(NO));
  EXPECT_EQ(b->state(), NSOffState);
}

TEST(PopUpButton, KeepsTitlesUniqueAndTheChoiceSensible) {
  Ref<NSPopUpButton> p = NSPopUpButton::create(NSRect{});
  EXPECT_EQ(p->indexOfSelectedItem(), -1);
  EXPECT_EQ(p->titleOfSelectedItem(), nullptr);
  p->addItemsWithTitles(NSArray::arrayWithObjects({str("A"), str("B"), NSNumber::numberWithInt(3), str("C")}));
  EXPECT_EQ(p->numberOfItems(), 3);
  EXPECT_EQ(p->indexOfSelectedItem(), 0) << "the first item added is chosen";

  p->addItemWithTitle(str("A"));  // moves "A" to the end
  EXPECT_TRUE(p->itemTitles()->isEqual(NSArray::arrayWithObjects({str("B"), str("C"), str("A")})));

  p->selectItemWithTitle(str("C"));
  p->removeItemAtIndex(0);
  EXPECT_TRUE(p->titleOfSelectedItem()->isEqualToString("C")) << "removing an item before keeps the choice";
  p->removeItemAtIndex(0);
  EXPECT_TRUE(p->titleOfSelectedItem()->isEqualToString("A")) << "removing the choice takes the first";
  EXPECT_EQ(p->intValue(), 0);

  EXPECT_FALSE(p->performUserSelect(1));
  EXPECT_FALSE(p->performUserSelect(-1));
  p->setIntValue(5);
  EXPECT_EQ(p->indexOfSelectedItem(), -1);
  p->removeAllItems();
  EXPECT_EQ(p->numberOfItems(), 0);
  EXPECT_EQ(p->indexOfSelectedItem(), -1);
}

TEST(ColorWell, ChosenColoursAreOpaqueUnlessThePanelShowsAlpha) {
  NSColorPanel* panel = NSColorPanel::sharedColorPanel();
  EXPECT_EQ(panel, NSColorPanel::sharedColorPanel());
  EXPECT_TRUE(NSColorPanel::sharedColorPanelExists());
  const BOOL saved = panel->showsAlpha();

  Ref<NSColorWell> well = NSColorWell::create(NSRect{});
  EXPECT_TRUE(well->color()->isEqual(NSColor::whiteColor()));
  Ref<NSColor> faint = NSColor::colorWithCalibratedRed(1, 0.5, 0, 0.25);

  panel->setShowsAlpha(NO);
  EXPECT_FALSE(well->showsAlpha());
  well->performUserEdit(faint);
  EXPECT_TRUE(well->color()->isEqual(NSColor::colorWithCalibratedRed(1, 0.5, 0, 1)));
  well->setColor(faint);
  EXPECT_EQ(well->color()->alphaComponent(), 0.25) << "code keeps the alpha it sets";

  panel->setShowsAlpha(YES);
  EXPECT_TRUE(well->showsAlpha());
  well->performUserEdit(faint);
  EXPECT_TRUE(well->color()->isEqual(faint));

  EXPECT_FALSE(well->performUserEdit(nullptr));
  well->setObjectValue(str("red"));
  EXPECT_TRUE(well->color()->isEqual(NSColor::whiteColor()));
  panel->setShowsAlpha(saved);
}

TEST(ImageView, TakesTheFirstFileThatDecodes) {
  ImageFiles files;
  Ref<NSImageView> well = NSImageView::create(NSRect{});
  Ref<NSArray> drop = NSArray::arrayWithObjects(
      {NSString::create(files.text), NSNumber::numberWithInt(1), NSString::create(files.image)});

  const lp::Result<void> refused = well->performUserDrop(drop);
  EXPECT_FALSE(refused.ok()) << "a new image view is not editable";
  EXPECT_FALSE(refused.error().empty());
  well->setEditable(YES);
  ASSERT_TRUE(well->performUserDrop(drop).ok());
  ASSERT_TRUE(well->image());
  EXPECT_EQ(well->image()->pixels().rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));

  NSImage* kept = well->image();
  const lp::Result<void> undecodable = well->performUserDrop(NSArray::arrayWithObjects({NSString::create(files.text)}));
  EXPECT_FALSE(undecodable.ok());
  EXPECT_EQ(well->image(), kept);
  EXPECT_FALSE(undecodable.error().empty());
  EXPECT_EQ(undecodable.error().find('\n'), std::string::npos);
  EXPECT_FALSE(well->performUserDrop(NSArray::array()).ok());
  EXPECT_FALSE(well->performUserDrop(nullptr).ok());

  EXPECT_TRUE(well->performUserClear());
  EXPECT_EQ(well->image(), nullptr);
}

TEST(ImageView, TakesAMovieItsFilterAcceptsAsAFileURL) {
  ImageFiles files;
  Ref<NSImageView> well = NSImageView::create(NSRect{});
  well->setEditable(YES);
  const std::string movie = files.text;  // what the filter says is a movie
  well->setMovieFilter([&](const std::string& path, std::string* why) {
    if (path == movie) return true;
    *why = "no video in it";
    return false;
  });
  ASSERT_TRUE(well->performUserDrop(NSArray::arrayWithObjects({NSString::create(movie)})).ok());
  EXPECT_EQ(well->image(), nullptr);
  ASSERT_TRUE(well->movieURL());
  EXPECT_EQ(well->movieURL()->path()->str(), movie);
  EXPECT_EQ(well->objectValue(), well->movieURL());
  // An image still comes first, and replaces the movie.
  ASSERT_TRUE(well->performUserDrop(NSArray::arrayWithObjects({NSString::create(files.image)})).ok());
  EXPECT_TRUE(well->image());
  EXPECT_EQ(well->movieURL(), nullptr);

  const std::string other = files.image + ".nothing";
  NSData::dataWithBytes("zz", 2)->writeToFile(other, YES);
  const lp::Result<void> neither = well->performUserDrop(NSArray::arrayWithObjects({NSString::create(other)}));
  EXPECT_FALSE(neither.ok());
  EXPECT_NE(neither.error().find("neither an image nor a movie (no video in it)"), std::string::npos)
      << neither.error();
  fs::remove(other);

  // Code sets a movie as a file URL; other URLs empty the well.
  well->setObjectValue(NSURL::fileURLWithPath(NSString::create(movie)));
  EXPECT_TRUE(well->movieURL());
  well->setObjectValue(NSURL::URLWithString(NSString::create("https://example.org/clip.mp4")));
  EXPECT_EQ(well->objectValue(), nullptr);
  well->setObjectValue(NSURL::fileURLWithPath(NSString::create(movie)));
  EXPECT_TRUE(well->performUserClear());
  EXPECT_EQ(well->objectValue(), nullptr);
}

}  // namespace
