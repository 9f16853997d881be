// Frames and content rectangles in the platform's coordinates, frame
// autosaving between runs, view autoresizing and the window's animations.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/appkit/windows/ns_screen.h"
#include "platform/appkit/views/ns_view.h"
#include "platform/appkit/windows/ns_window_animator.h"
#include "platform/foundation/ns_notification.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_timer.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/appkit/window_test_support.h"

namespace lp::test {
namespace {

using Geometry = WindowTest;

TEST_F(Geometry, TheTitleBarAddsItsHeightForTitledMasksOnly) {
  struct Case {
    NSUInteger mask;
    double barHeight;
  };
  const Case cases[] = {
      {NSBorderlessWindowMask, 0},
      {NSTitledWindowMask, 22},
      {NSResizableWindowMask, 0},
      {NSTitledWindowMask | NSClosableWindowMask | NSMiniaturizableWindowMask | NSResizableWindowMask, 22},
      {0x13, 22},
      {0x2013, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const NSRect content = NSWindow::contentRectForFrameRect(NSMakeRect(0, 0, 100, 100), c.mask);
    EXPECT_EQ(content, NSMakeRect(0, 0, 100, 100 - c.barHeight));
    EXPECT_EQ(NSWindow::frameRectForContentRect(content, c.mask), NSMakeRect(0, 0, 100, 100));
  }
}

TEST_F(Geometry, AWindowsFrameHoldsItsContentWithTheTitleBarOnTop) {
  Ref<NSWindow> w = makeWindow("w", NSMakeRect(10, 20, 300, 200), NSTitledWindowMask);
  EXPECT_EQ(w->frame(), NSMakeRect(10, 20, 300, 222));
  EXPECT_EQ(w->contentView()->frame(), NSMakeRect(0, 0, 300, 200));
  EXPECT_EQ(headless::windowState(w)->frame, w->frame());
  EXPECT_EQ(w->convertPointFromScreen(NSMakePoint(15, 27)), NSMakePoint(5, 7));

  Ref<NSWindow> borderless = makeWindow("b", NSMakeRect(10, 20, 300, 200), NSBorderlessWindowMask);
  EXPECT_EQ(borderless->frame(), NSMakeRect(10, 20, 300, 200));

  // setContentSize keeps the top edge, as the platform does.
  w->setContentSize(NSMakeSize(400, 100));
  EXPECT_EQ(w->frame(), NSMakeRect(10, 120, 400, 122));
  EXPECT_EQ(w->contentView()->frame().size, NSMakeSize(400, 100));
}

TEST_F(Geometry, WindowStateReachesTheWindowSystemAlsoWhenCreationWasDeferred) {
  Ref<NSWindow> w = NSWindow::create(NSMakeRect(0, 0, 200, 100), NSTitledWindowMask, NSBackingStoreBuffered, YES);
  w->setLevel(5);
  w->setAlphaValue(0.5);
  w->setOpaque(NO);
  w->setHasShadow(NO);
  w->setIgnoresMouseEvents(YES);
  w->setBackgroundColor(NSColor::clearColor());
  w->setTitle(NSString::create("late"));
  w->setMinSize(NSMakeSize(80, 45));
  EXPECT_FALSE(headless::windowState(w)) << "deferred: no native window yet";

  w->orderFront(nullptr);
  const auto s = headless::windowState(w);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->shown);
  EXPECT_EQ(s->level, 5);
  EXPECT_EQ(s->alpha, 0.5);
  EXPECT_FALSE(s->opaque);
  EXPECT_FALSE(s->hasShadow);
  EXPECT_TRUE(s->ignoresMouseEvents);
  EXPECT_EQ(s->backgroundColor, (WindowColor{0, 0, 0, 0}));
  EXPECT_EQ(s->title, "late");
  EXPECT_EQ(s->minSize, NSMakeSize(80, 45));

  Ref<NSWindow> lower = makeWindow("lower");
  lower->orderFront(nullptr);
  EXPECT_EQ(headless::stackingOrder().front(), w->existingNativeWindow()) << "the higher level stays on top";
}

class Autosave : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("lp-autosave-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    oldConfig_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    NSUserDefaults::resetStandardUserDefaults();
  }
  void TearDown() override {
    NSUserDefaults::resetStandardUserDefaults();
    if (oldConfig_) {
      ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    NSUserDefaults::resetStandardUserDefaults();
    std::filesystem::remove_all(folder_);
    WindowTest::TearDown();
  }
  std::string saved(const char* name) {
    Ref<NSString> s = NSUserDefaults::standardUserDefaults()->stringForKey(std::string("NSWindow Frame ") + name);
    return s ? s->str() : std::string("(none)");
  }
  std::filesystem::path folder_;
  std::optional<std::string> oldConfig_;
};

TEST_F(Autosave, AFrameSavedInOneRunIsRestoredInTheNext) {
  {
    Ref<NSWindow> first = makeWindow("first", NSMakeRect(100, 100, 400, 300));
    first->orderFront(nullptr);
    ASSERT_TRUE(first->setFrameAutosaveName(NSString::create("Main")));
    EXPECT_EQ(saved("Main"), "100 100 400 322") << "saved as soon as the name is set";
    first->setFrame(NSMakeRect(300, 200, 640, 502), YES);
    ASSERT_TRUE(headless::userMovesWindow(first, NSMakePoint(310.5, 220)));
    EXPECT_EQ(saved("Main"), "310.5 220 640 502");
    Ref<NSWindow> other = makeWindow("other");
    EXPECT_FALSE(other->setFrameAutosaveName(NSString::create("Main"))) << "one name, one window";
  }
  // The next run reads what this one wrote.
  NSUserDefaults::resetStandardUserDefaults();
  ASSERT_FALSE(std::filesystem::is_empty(folder_));

  Ref<NSWindow> second = makeWindow("second", NSMakeRect(0, 0, 100, 100));
  EXPECT_TRUE(second->setFrameUsingName(NSString::create("Main")));
  EXPECT_EQ(second->frame(), NSMakeRect(310.5, 220, 640, 502));
  EXPECT_EQ(headless::windowState(second)->frame, second->frame());
  EXPECT_FALSE(second->setFrameUsingName(NSString::create("Unknown")));
}

TEST_F(Autosave, ASavedFrameOffEveryScreenComesBackOntoTheMainScreen) {
  struct Case {
    const char* text;
    NSRect expected;
  };
  // One 1920 x 1080 screen at the origin.
  const Case cases[] = {
      {"5000 5000 400 300", NSMakeRect(1520, 780, 400, 300)},
      {"-900 -700 400 300", NSMakeRect(0, 0, 400, 300)},
      {"1900 1000 400 300", NSMakeRect(1900, 1000, 400, 300)},         // partly on screen: left alone
      {"3000 100 2500 1500", NSMakeRect(0, 1080 - 1500, 2500, 1500)},  // too big: the top-left shows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NSUserDefaults::standardUserDefaults()->setObject(NSString::create(c.text), "NSWindow Frame Far");
    Ref<NSWindow> w = makeWindow("far");
    ASSERT_TRUE(w->setFrameUsingName(NSString::create("Far")));
    EXPECT_EQ(w->frame(), c.expected);
  }
}

TEST_F(Autosave, AnUnreadableSavedFrameIsIgnored) {
  for (const char* text : {"", "1 2 3", "a b c d", "1 2 -5 4", "1 2 0 4", "nan 2 3 4"}) {
    SCOPED_TRACE(text);
    NSUserDefaults::standardUserDefaults()->setObject(NSString::create(text), "NSWindow Frame Bad");
    Ref<NSWindow> w = makeWindow("bad", NSMakeRect(100, 100, 400, 300));
    EXPECT_FALSE(w->setFrameUsingName(NSString::create("Bad")));
    EXPECT_EQ(w->frame(), NSMakeRect(100, 100, 400, 322));
  }
  NSUserDefaults::standardUserDefaults()->setObject(NSNumber::numberWithInt(4), "NSWindow Frame Number");
  Ref<NSWindow> w = makeWindow("number");
  EXPECT_FALSE(w->setFrameUsingName(NSString::create("Number")));
}

TEST(ViewAutoresizing, TheSuperviewsChangeIsSharedAmongTheFlexibleParts) {
  struct Case {
    NSUInteger mask;
    NSRect expected;
  };
  // A 30 x 30 view at (10, 10) in a 100 x 100 superview that becomes 200 x 150:
  // horizontally the parts are 10, 30, 60 (delta 100); vertically 10, 30, 60 (delta 50).
  const Case cases[] = {
      {NSViewNotSizable, NSMakeRect(10, 10, 30, 30)},
      {NSViewWidthSizable, NSMakeRect(10, 10, 130, 30)},
      {NSViewMinXMargin, NSMakeRect(110, 10, 30, 30)},
      {NSViewWidthSizable | NSViewHeightSizable, NSMakeRect(10, 10, 130, 80)},
      {NSViewMinXMargin | NSViewMaxXMargin, NSMakeRect(10 + 100.0 * 10 / 70, 10, 30, 30)},
      {NSViewMinXMargin | NSViewWidthSizable | NSViewMaxXMargin, NSMakeRect(20, 10, 60, 30)},
      {NSViewMaxYMargin | NSViewHeightSizable, NSMakeRect(10, 10, 30, 30 + 50.0 * 30 / 90)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    auto parent = NSView::create(NSMakeRect(0, 0, 100, 100));
    auto child = NSView::create(NSMakeRect(10, 10, 30, 30));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrameSize(NSMakeSize(200, 150));
    const NSRect f = child->frame();
    EXPECT_NEAR(f.origin.x, c.expected.origin.x, 1e-9);
    EXPECT_NEAR(f.origin.y, c.expected.origin.y, 1e-9);
    EXPECT_NEAR(f.size.width, c.expected.size.width, 1e-9);
    EXPECT_NEAR(f.size.height, c.expected.size.height, 1e-9);
  }

  auto parent = NSView::create(NSMakeRect(0, 0, 100, 100));
  auto child = NSView::create(NSMakeRect(10, 10, 30, 30));
  child->setAutoresizingMask(NSViewWidthSizable);
  parent->addSubview(child);
  parent->setAutoresizesSubviews(NO);
  parent->setFrameSize(NSMakeSize(200, 150));
  EXPECT_EQ(child->frame(), NSMakeRect(10, 10, 30, 30));
}

// Counts NSViewFrameDidChangeNotification posts.
class FrameWatcher : public NSObject {
  LP_OBJC_CLASS(FrameWatcher)
 public:
  std::vector<NSObject*> objects;
};
void frameChanged(id self, SEL, NSNotification* note) {
  static_cast<FrameWatcher*>(self)->objects.push_back(note->object());
}
LP_DEFINE_CLASS(FrameWatcher, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "frameChanged:", lp::rt::impOf<&frameChanged>(), "v@:@");
})

TEST_F(Geometry, EveryFrameChangeOfAViewIsPosted) {
  Ref<NSWindow> w = makeWindow("w", NSMakeRect(0, 0, 400, 300));
  w->orderFront(nullptr);
  auto watcher = makeRef<FrameWatcher>();
  NSNotificationCenter::defaultCenter()->addObserver(watcher, sel_registerName("frameChanged:"),
                                                     NSViewFrameDidChangeNotification, w->contentView());
  headless::userResizesWindow(w, NSMakeSize(500, 322));
  w->contentView()->setFrameOrigin(NSMakePoint(0, 0));  // unchanged: nothing
  w->setFrame(NSMakeRect(0, 0, 600, 422), YES);
  NSNotificationCenter::defaultCenter()->removeObserver(watcher);
  EXPECT_EQ(watcher->objects.size(), 2u);
  EXPECT_EQ(w->contentView()->frame(), NSMakeRect(0, 0, 600, 400));
}

class Animations : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    setRunLoopClockForTesting([this] { return now_; });
  }
  void TearDown() override {
    setRunLoopClockForTesting({});
    WindowTest::TearDown();
  }
  // Moves the run loop's clock on and lets the timers that are due fire.
  void advance(double seconds) {
    now_ += seconds;
    NSRunLoop::mainRunLoop()->runOnce(0);
  }
  double now_ = 100;
};

TEST_F(Animations, TheAnimatorFadesAlphaOverAQuarterSecond) {
  Ref<NSWindow> w = makeWindow("w");
  w->orderFront(nullptr);
  w->animator()->setAlphaValue(0);
  EXPECT_EQ(w->alphaValue(), 1) << "nothing happens before the run loop turns";
  advance(0.1);
  EXPECT_GT(w->alphaValue(), 0);
  EXPECT_LT(w->alphaValue(), 1);
  EXPECT_EQ(headless::windowState(w)->alpha, w->alphaValue());
  advance(0.2);
  EXPECT_EQ(w->alphaValue(), 0);
  EXPECT_EQ(headless::windowState(w)->alpha, 0);

  // A direct change ends a running fade where it is.
  w->animator()->setAlphaValue(1);
  advance(0.05);
  w->setAlphaValue(0.25);
  advance(0.5);
  EXPECT_EQ(w->alphaValue(), 0.25);
}

TEST_F(Animations, AnAnimatedFrameChangeGetsThereOnTheRunLoop) {
  Ref<NSWindow> w = makeWindow("w", NSMakeRect(0, 0, 400, 300));
  w->orderFront(nullptr);
  recorder->take();
  const NSRect target = NSMakeRect(200, 100, 600, 422);
  w->setFrame(target, YES, YES);
  EXPECT_EQ(w->frame(), NSMakeRect(0, 0, 400, 322));
  advance(0.1);
  EXPECT_GT(w->frame().origin.x, 0);
  EXPECT_LT(w->frame().origin.x, 200);
  advance(0.2);
  EXPECT_EQ(w->frame(), target);
  EXPECT_EQ(headless::windowState(w)->frame, target);
  EXPECT_FALSE(recorder->take().empty());
}

// Asked again on every frame for where it already heads, an animation
// goes on and arrives in its own time; a new frame takes over from where
// the window is.
TEST_F(Animations, AskingAgainForTheSameFrameDoesNotStartTheAnimationAgain) {
  Ref<NSWindow> w = makeWindow("w", NSMakeRect(0, 0, 400, 300));
  w->orderFront(nullptr);
  const NSRect target = NSMakeRect(200, 0, 400, 322);
  w->setFrame(target, YES, YES);
  for (int i = 0; i < 12; ++i) {
    advance(1.0 / 60);
    w->setFrame(target, YES, YES);
  }
  advance(0.01);
  EXPECT_EQ(w->frame(), target) << "there 0.21 s after the first request";

  const NSRect other = NSMakeRect(0, 50, 400, 322);
  w->setFrame(other, YES, YES);
  advance(0.1);
  const double x = w->frame().origin.x;
  EXPECT_GT(x, 0);
  EXPECT_LT(x, 200);
  w->setFrame(NSMakeRect(300, 50, 400, 322), YES, YES);
  advance(0.02);
  EXPECT_GE(w->frame().origin.x, x) << "retargeted from where it was";
  advance(0.2);
  EXPECT_EQ(w->frame(), NSMakeRect(300, 50, 400, 322));
}

TEST_F(Geometry, ScreensComeInTheDisplayServicesOrderAndTheMainOneHoldsTheKeyWindow) {
  headless::setScreens(
      {DisplayInfo{7, NSMakeRect(0, 0, 1920, 1080), 60}, DisplayInfo{9, NSMakeRect(-1280, 0, 1280, 1024), 75}});
  Ref<NSArray> screens = NSScreen::screens();
  ASSERT_EQ(screens->count(), 2u);
  EXPECT_EQ(static_cast<NSScreen*>(screens->objectAtIndex(0))->displayID(), 7u);
  EXPECT_EQ(static_cast<NSScreen*>(screens->objectAtIndex(1))->frame(), NSMakeRect(-1280, 0, 1280, 1024));
  EXPECT_EQ(NSScreen::mainScreen()->displayID(), 7u) << "no key window: the first screen";

  Ref<NSWindow> w = makeWindow("left", NSMakeRect(-1000, 100, 400, 300));
  w->makeKeyAndOrderFront(nullptr);
  headless::deliverPendingEvents();
  EXPECT_EQ(NSScreen::mainScreen()->displayID(), 9u);
  EXPECT_EQ(w->screen()->displayID(), 9u);

  Ref<NSWindow> lost = makeWindow("lost", NSMakeRect(5000, 5000, 10, 10));
  EXPECT_FALSE(lost->screen());
}

TEST_F(Geometry, AViewTakesItsWindowOverAScreenAndBack) {
  Ref<NSWindow> w = makeWindow("w", NSMakeRect(100, 100, 400, 300));
  w->orderFront(nullptr);
  NSView* view = w->contentView();
  recorder->take();
  ASSERT_TRUE(view->enterFullScreenMode(nullptr, nullptr));
  EXPECT_TRUE(view->isInFullScreenMode());
  EXPECT_EQ(headless::windowState(w)->fullScreenDisplay, 1u);
  EXPECT_EQ(view->frame(), NSMakeRect(0, 0, 1920, 1080));
  EXPECT_EQ(w->frame(), NSMakeRect(100, 100, 400, 322)) << "the window keeps its own frame";
  EXPECT_TRUE(recorder->take().empty()) << "the window itself neither moved nor resized";

  view->exitFullScreenModeWithOptions(nullptr);
  EXPECT_FALSE(view->isInFullScreenMode());
  EXPECT_EQ(headless::windowState(w)->fullScreenDisplay, kCGNullDirectDisplay);
  EXPECT_EQ(view->frame(), NSMakeRect(0, 0, 400, 300));
}

}  // namespace
}  // namespace lp::test

namespace lp::test {
namespace {

TEST_F(Geometry, SettingWhatAWindowAlreadyHasDoesNotReachTheWindowSystem) {
  Ref<NSWindow> w = makeWindow("same", NSMakeRect(0, 0, 200, 100));
  w->setLevel(3);
  w->setAlphaValue(0.5);
  w->setHasShadow(NO);
  w->setOpaque(NO);
  w->setIgnoresMouseEvents(YES);
  w->setBackgroundColor(NSColor::colorWithCalibratedRed(1, 0, 0, 1));
  w->setMinSize(NSMakeSize(80, 45));
  w->setContentAspectRatio(NSMakeSize(16, 9));
  const std::uint64_t calls = headless::windowState(w)->setterCalls;

  // The composition hands the same values back on every frame.
  for (int frame = 0; frame < 3; ++frame) {
    w->setLevel(3);
    w->setAlphaValue(0.5);
    w->setHasShadow(NO);
    w->setOpaque(NO);
    w->setIgnoresMouseEvents(YES);
    w->setBackgroundColor(NSColor::colorWithCalibratedRed(1, 0, 0, 1));  // equal, not the same object
    w->setTitle(NSString::create("same"));
    w->setMinSize(NSMakeSize(80, 45));
    w->setContentAspectRatio(NSMakeSize(16, 9));
    w->setFrame(w->frame(), YES);
  }
  EXPECT_EQ(headless::windowState(w)->setterCalls, calls);
  w->setLevel(4);
  EXPECT_EQ(headless::windowState(w)->setterCalls, calls + 1);
}

TEST(Colors, ComponentsSpacesAndEquality) {
  Ref<NSColor> red = NSColor::colorWithCalibratedRed(1, 0.5, 0, 0.25);
  CGFloat r, g, b, a;
  red->getRed(&r, &g, &b, &a);
  EXPECT_EQ((std::array<CGFloat, 4>{r, g, b, a}), (std::array<CGFloat, 4>{1, 0.5, 0, 0.25}));
  EXPECT_TRUE(red->isEqual(NSColor::colorWithCalibratedRed(1, 0.5, 0, 0.25)));
  EXPECT_FALSE(red->isEqual(NSColor::colorWithDeviceRed(1, 0.5, 0, 0.25))) << "another space";
  EXPECT_TRUE(red->colorUsingColorSpaceName(NSCalibratedRGBColorSpace)->isEqual(red));

  // The named colours are greys: equal to an RGB colour only once converted.
  EXPECT_FALSE(NSColor::whiteColor()->isEqual(NSColor::colorWithCalibratedRed(1, 1, 1, 1)));
  EXPECT_TRUE(NSColor::whiteColor()
                  ->colorUsingColorSpaceName(NSCalibratedRGBColorSpace)
                  ->isEqual(NSColor::colorWithCalibratedRed(1, 1, 1, 1)));
  NSColor::clearColor()->getRed(&r, &g, &b, &a);
  EXPECT_EQ((std::array<CGFloat, 4>{r, g, b, a}), (std::array<CGFloat, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(red->colorUsingColorSpaceName(LP_STR("NSPatternColorSpace")));
}

}  // namespace
}  // namespace lp::test
