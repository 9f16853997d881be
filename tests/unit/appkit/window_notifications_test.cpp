// The order of the delegate messages that scripted user actions give, as
// the platform sends them.
#include <gtest/gtest.h>

#include "platform/appkit/windows/ns_panel.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/appkit/window_test_support.h"

namespace lp::test {
namespace {

using Log = std::vector<std::string>;

class WindowNotifications : public WindowTest {
 protected:
  // The main window, shown and focused, with the application active.
  void activateWith(NSWindow* window) {
    window->makeKeyAndOrderFront(nullptr);
    headless::deliverPendingEvents();
    ASSERT_TRUE(NSApp->isActive());
    recorder->take();
  }
};

TEST_F(WindowNotifications, ActivationMakesTheFocusedWindowKeyAndMainBetweenTheApplicationMessages) {
  Ref<NSWindow> main = makeWindow("main");
  main->makeKeyAndOrderFront(nullptr);
  // Not key until the window manager has given the focus.
  EXPECT_FALSE(main->isKeyWindow());
  headless::deliverPendingEvents();
  EXPECT_EQ(recorder->take(), (Log{"applicationWillBecomeActive:", "windowDidBecomeKey: main",
                                   "windowDidBecomeMain: main", "applicationDidBecomeActive:"}));
  EXPECT_TRUE(main->isKeyWindow());
  EXPECT_TRUE(main->isMainWindow());
  EXPECT_EQ(headless::focusedWindow(), main->existingNativeWindow());
}

TEST_F(WindowNotifications, FocusMovingToAPanelResignsKeyButNotMainAndDeactivationResignsBoth) {
  Ref<NSWindow> main = makeWindow("main");
  Ref<NSPanel> panel = NSPanel::create(NSMakeRect(600, 100, 200, 300), NSTitledWindowMask | NSUtilityWindowMask,
                                       NSBackingStoreBuffered, YES);
  panel->setTitle(NSString::create("panel"));
  panel->setDelegate(recorder);
  activateWith(main);
  panel->orderFront(nullptr);

  ASSERT_TRUE(headless::focusWindow(panel));
  EXPECT_EQ(recorder->take(), (Log{"windowDidResignKey: main", "windowDidBecomeKey: panel"}));
  EXPECT_EQ(NSApp->keyWindow(), panel.get());
  EXPECT_EQ(NSApp->mainWindow(), main.get());

  ASSERT_TRUE(headless::deactivateApplication());
  EXPECT_EQ(recorder->take(), (Log{"applicationWillResignActive:", "windowDidResignKey: panel",
                                   "windowDidResignMain: main", "applicationDidResignActive:"}));
  EXPECT_FALSE(NSApp->isActive());
  // A panel hides while its application is inactive, unless told otherwise.
  EXPECT_FALSE(headless::windowState(panel)->shown);
  EXPECT_TRUE(headless::windowState(main)->shown);

  ASSERT_TRUE(headless::focusWindow(main));
  EXPECT_EQ(recorder->take(), (Log{"applicationWillBecomeActive:", "windowDidBecomeKey: main",
                                   "windowDidBecomeMain: main", "applicationDidBecomeActive:"}));
  EXPECT_TRUE(headless::windowState(panel)->shown);
}

TEST_F(WindowNotifications, FocusBackFromThePanelMakesTheMainWindowKeyWithoutBecomingMainAgain) {
  Ref<NSWindow> main = makeWindow("main");
  Ref<NSPanel> panel = NSPanel::create(NSMakeRect(600, 100, 200, 300), NSTitledWindowMask, NSBackingStoreBuffered, NO);
  panel->setTitle(NSString::create("panel"));
  panel->setDelegate(recorder);
  panel->setHidesOnDeactivate(NO);
  activateWith(main);
  panel->makeKeyAndOrderFront(nullptr);
  headless::deliverPendingEvents();
  EXPECT_EQ(recorder->take(), (Log{"windowDidResignKey: main", "windowDidBecomeKey: panel"}));

  main->makeKeyWindow();
  headless::deliverPendingEvents();
  EXPECT_EQ(recorder->take(), (Log{"windowDidResignKey: panel", "windowDidBecomeKey: main"}));

  headless::deactivateApplication();
  EXPECT_TRUE(headless::windowState(panel)->shown);
}

TEST_F(WindowNotifications, HideAndUnhide) {
  Ref<NSWindow> main = makeWindow("main");
  activateWith(main);

  NSApp->hide(nullptr);
  EXPECT_EQ(recorder->take(), (Log{"applicationWillHide:", "applicationWillResignActive:", "windowDidResignKey: main",
                                   "windowDidResignMain: main", "applicationDidResignActive:", "applicationDidHide:"}));
  EXPECT_TRUE(NSApp->isHidden());
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(headless::windowState(main)->shown);
  EXPECT_TRUE(headless::windowState(main)->hiddenByApplication) << "off the screen, not out of the desktop's list";
  EXPECT_FALSE(headless::windowState(main)->miniaturized);
  headless::deliverPendingEvents();
  EXPECT_TRUE(recorder->take().empty());
  NSApp->hide(nullptr);
  EXPECT_TRUE(recorder->take().empty()) << "hiding twice says nothing the second time";

  NSApp->unhide(nullptr);
  EXPECT_EQ(recorder->take(), (Log{"applicationWillUnhide:", "applicationDidUnhide:"}));
  EXPECT_TRUE(headless::windowState(main)->shown);
  // The activation follows when the window manager gives the focus back.
  headless::deliverPendingEvents();
  EXPECT_EQ(recorder->take(), (Log{"applicationWillBecomeActive:", "windowDidBecomeKey: main",
                                   "windowDidBecomeMain: main", "applicationDidBecomeActive:"}));
}

TEST_F(WindowNotifications, AWindowTheUserTakesBackFromTheDesktopUnhidesTheApplication) {
  Ref<NSWindow> main = makeWindow("main");
  activateWith(main);
  NSApp->hide(nullptr);
  headless::deliverPendingEvents();
  recorder->take();

  ASSERT_TRUE(headless::focusWindow(main));
  EXPECT_EQ(recorder->take(),
            (Log{"applicationWillUnhide:", "applicationDidUnhide:", "applicationWillBecomeActive:",
                 "windowDidBecomeKey: main", "windowDidBecomeMain: main", "applicationDidBecomeActive:"}));
  EXPECT_FALSE(NSApp->isHidden());
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(headless::windowState(main)->shown);
  EXPECT_FALSE(headless::windowState(main)->hiddenByApplication);
}

TEST_F(WindowNotifications, AUserMoveGivesWillMoveThenDidMove) {
  Ref<NSWindow> main = makeWindow("main");
  activateWith(main);
  ASSERT_TRUE(headless::userMovesWindow(main, NSMakePoint(250, 40)));
  EXPECT_EQ(recorder->take(), (Log{"windowWillMove: main", "windowDidMove: main"}));
  EXPECT_EQ(main->frame(), NSMakeRect(250, 40, 400, 322));
}

TEST_F(WindowNotifications, AUserResizeAsksTheDelegateAndUsesItsAnswer) {
  Ref<NSWindow> main = makeWindow("main", NSMakeRect(100, 100, 400, 300));
  activateWith(main);
  const double top = NSMaxY(main->frame());
  recorder->resizeAnswer = NSMakeSize(500, 422);

  ASSERT_TRUE(headless::userResizesWindow(main, NSMakeSize(800, 622)));
  // The origin moves too: the top-left corner stays where the user holds it.
  EXPECT_EQ(recorder->take(), (Log{"windowWillResize:toSize: main", "windowDidMove: main", "windowDidResize: main"}));
  ASSERT_EQ(recorder->proposedSizes.size(), 1u);
  EXPECT_EQ(recorder->proposedSizes[0], NSMakeSize(800, 622));
  const NSRect expected = NSMakeRect(100, top - 422, 500, 422);
  EXPECT_EQ(main->frame(), expected);
  EXPECT_EQ(headless::windowState(main)->frame, expected) << "the answer reached the window system";
  EXPECT_EQ(main->contentView()->frame(), NSMakeRect(0, 0, 500, 400));
}

TEST_F(WindowNotifications, TheCloseButtonAsksWindowShouldCloseAndNoKeepsTheWindow) {
  Ref<NSWindow> main = makeWindow("main");
  activateWith(main);

  recorder->shouldClose = NO;
  ASSERT_TRUE(headless::userClosesWindow(main));
  EXPECT_EQ(recorder->take(), (Log{"windowShouldClose: main"}));
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(main->isKeyWindow());

  recorder->shouldClose = YES;
  ASSERT_TRUE(headless::userClosesWindow(main));
  EXPECT_EQ(recorder->take(),
            (Log{"windowShouldClose: main", "windowWillClose: main", "windowDidResignKey: main",
                 "windowDidResignMain: main", "applicationWillResignActive:", "applicationDidResignActive:"}));
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(headless::windowState(main)->shown);
  // Closed, not gone: it can be shown again.
  main->makeKeyAndOrderFront(nullptr);
  EXPECT_TRUE(headless::windowState(main)->shown);
}

TEST_F(WindowNotifications, MinimisingHandsTheFocusOnAndRestoringSaysSo) {
  Ref<NSWindow> main = makeWindow("main");
  Ref<NSWindow> other = makeWindow("other", NSMakeRect(700, 100, 200, 200));
  other->orderFront(nullptr);
  activateWith(main);

  ASSERT_TRUE(headless::userMiniaturizesWindow(main));
  EXPECT_EQ(recorder->take(),
            (Log{"windowWillMiniaturize: main", "windowDidMiniaturize: main", "windowDidResignKey: main",
                 "windowDidBecomeKey: other", "windowDidResignMain: main", "windowDidBecomeMain: other"}));
  EXPECT_TRUE(main->isMiniaturized());
  EXPECT_FALSE(main->isVisible());
  EXPECT_EQ(headless::focusedWindow(), other->existingNativeWindow());

  ASSERT_TRUE(headless::userDeminiaturizesWindow(main));
  EXPECT_EQ(recorder->take(), (Log{"windowDidDeminiaturize: main"}));
  EXPECT_FALSE(main->isMiniaturized());
}

TEST_F(WindowNotifications, ExposureAndScreenChanges) {
  Ref<NSWindow> main = makeWindow("main");
  main->orderFront(nullptr);
  recorder->take();
  ASSERT_TRUE(headless::exposeWindow(main));
  EXPECT_EQ(recorder->take(), (Log{"windowDidExpose: main"}));

  DisplayInfo first{1, NSMakeRect(0, 0, 1920, 1080), 60};
  DisplayInfo second{2, NSMakeRect(1920, 0, 1280, 1024), 60};
  headless::setScreens({first, second});
  EXPECT_EQ(recorder->take(), (Log{"applicationDidChangeScreenParameters:"})) << "one change, one message";

  ASSERT_TRUE(headless::userMovesWindow(main, NSMakePoint(2200, 100)));
  EXPECT_EQ(recorder->take(), (Log{"windowWillMove: main", "windowDidMove: main", "windowDidChangeScreen: main"}));
  EXPECT_EQ(main->screen()->displayID(), 2u);
}

TEST_F(WindowNotifications, ABorderlessWindowIsNeverKeyUnlessItsClassSaysSo) {
  Ref<NSWindow> borderless = makeWindow("plain", NSMakeRect(0, 0, 300, 200), NSBorderlessWindowMask);
  borderless->makeKeyAndOrderFront(nullptr);
  headless::deliverPendingEvents();
  EXPECT_FALSE(borderless->isKeyWindow());
  EXPECT_FALSE(borderless->canBecomeMainWindow());

  // A subclass made at run time answers YES through the runtime.
  Class cls = objc_getClass("AlwaysKeyWindow");
  if (!cls) {
    cls = objc_allocateClassPair(NSWindow::classObject(), "AlwaysKeyWindow", 0);
    auto yes = +[](id, SEL) -> BOOL { return YES; };
    class_addMethod(cls, sel_registerName("canBecomeKeyWindow"), lp::rt::impOf(yes), "B@:");
    class_addMethod(cls, sel_registerName("canBecomeMainWindow"), lp::rt::impOf(yes), "B@:");
    objc_registerClassPair(cls);
  }
  Ref<NSWindow> keyable = Ref<NSWindow>::adopt(static_cast<NSWindow*>(class_createInstance(cls)));
  keyable->initWithContentRect(NSMakeRect(0, 0, 300, 200), NSBorderlessWindowMask, NSBackingStoreBuffered, NO);
  keyable->setTitle(NSString::create("keyable"));
  keyable->setDelegate(recorder);
  recorder->take();
  keyable->makeKeyAndOrderFront(nullptr);
  headless::deliverPendingEvents();
  EXPECT_TRUE(keyable->isKeyWindow());
  EXPECT_TRUE(keyable->isMainWindow());
}

}  // namespace
}  // namespace lp::test
