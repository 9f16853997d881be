// Events reaching responders by selector, key equivalents, target-action
// and drops.
#include <gtest/gtest.h>

#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/app/ns_dragging.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/menus/ns_menu.h"
#include "platform/appkit/views/ns_view.h"
#include "platform/backends/headless/headless_display_clock.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/appkit/window_test_support.h"

namespace lp::test {
namespace {

using Log = std::vector<std::string>;

// What the probe views below were sent, as "<class> <message>".
Log gSeen;
Ref<NSEvent> gLastEvent;

void noteEvent(id self, SEL sel, NSEvent* event) {
  gSeen.push_back(std::string(class_getName(object_getClass(self))) + " " + sel_getName(sel));
  gLastEvent = event;
}
void noteAction(id self, SEL sel, NSObject*) {
  gSeen.push_back(std::string(class_getName(object_getClass(self))) + " " + sel_getName(sel));
}
BOOL yes(id, SEL) { return YES; }
BOOL yesToEvent(id, SEL, NSEvent*) { return YES; }

// A view class made at run time, as a plug-in or the player's own views
// add methods: each listed event message is answered by noteEvent.
Class probeClass(const char* name, std::initializer_list<const char*> events, bool acceptsFirstResponder = false) {
  if (Class existing = objc_getClass(name)) return existing;
  Class cls = objc_allocateClassPair(NSView::classObject(), name, 0);
  for (const char* e : events) class_addMethod(cls, sel_registerName(e), lp::rt::impOf<&noteEvent>(), "v@:@");
  if (acceptsFirstResponder) {
    class_addMethod(cls, sel_registerName("acceptsFirstResponder"), lp::rt::impOf<&yes>(), "B@:");
  }
  objc_registerClassPair(cls);
  return cls;
}

Ref<NSView> makeView(Class cls, NSRect frame) {
  Ref<NSView> view = Ref<NSView>::adopt(static_cast<NSView*>(class_createInstance(cls)));
  view->setFrame(frame);
  return view;
}

// A window whose content view is a "ChainRoot" holding a "ChainLeaf" at
// (50, 50, 100, 100), shown and focused.
class Responders : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gSeen.clear();
    gLastEvent = nullptr;
    window = makeWindow("w", NSMakeRect(100, 100, 400, 300));
    root =
        makeView(probeClass("ChainRoot", {"keyDown:", "keyUp:", "mouseDown:", "scrollWheel:"}), NSMakeRect(0, 0, 0, 0));
    leaf =
        makeView(probeClass("ChainLeaf", {"keyDown:", "mouseDown:", "mouseUp:", "mouseDragged:", "mouseMoved:"}, true),
                 NSMakeRect(50, 50, 100, 100));
    window->setContentView(root);
    root->addSubview(leaf);
    window->makeKeyAndOrderFront(nullptr);
    headless::deliverPendingEvents();
    ASSERT_TRUE(window->isKeyWindow());
    recorder->take();
  }
  void TearDown() override {
    NSApp->setMainMenu(nullptr);
    gLastEvent = nullptr;
    WindowTest::TearDown();
  }
  // A global point at (x, y) of the window's content.
  NSPoint at(double x, double y) const { return window->convertPointToScreen(NSMakePoint(x, y)); }

  Ref<NSWindow> window;
  Ref<NSView> root;
  Ref<NSView> leaf;
};

TEST_F(Responders, KeysGoToTheFirstResponderAndWhatItDoesNotTakePassesUpTheChain) {
  ASSERT_TRUE(window->makeFirstResponder(leaf));
  ASSERT_TRUE(headless::pressKey({"a", std::nullopt}));
  EXPECT_EQ(gSeen, (Log{"ChainLeaf keyDown:", "ChainRoot keyUp:"}));
  ASSERT_TRUE(gLastEvent);
  EXPECT_EQ(gLastEvent->type(), NSKeyUp);
  EXPECT_EQ(gLastEvent->keyCode(), kVK_ANSI_A);
  EXPECT_EQ(gLastEvent->characters()->str(), "a");
  EXPECT_EQ(gLastEvent->window(), window.get());

  // The window itself is first responder: a view never hears the keys.
  gSeen.clear();
  ASSERT_TRUE(window->makeFirstResponder(nullptr));
  EXPECT_EQ(window->firstResponder(), window.get());
  headless::pressKey({"a", std::nullopt});
  EXPECT_TRUE(gSeen.empty());
}

TEST_F(Responders, AMethodAddedLaterToASubclassShadowsNSRespondersDefault) {
  // A class of its own each time, since the method stays added.
  static int made = 0;
  const std::string name = "LateKeys" + std::to_string(++made);
  Class late = objc_allocateClassPair(NSView::classObject(), name.c_str(), 0);
  objc_registerClassPair(late);
  Ref<NSView> view = makeView(late, NSMakeRect(0, 0, 10, 10));
  root->addSubview(view);
  window->makeFirstResponder(view);

  headless::pressKey({"x", std::nullopt});
  EXPECT_EQ(gSeen, (Log{"ChainRoot keyDown:", "ChainRoot keyUp:"})) << "NSResponder passes both on";
  gSeen.clear();
  // Once per process, like a view class that installs its handlers when
  // its first instance is made.
  class_addMethod(late, sel_registerName("keyDown:"), lp::rt::impOf<&noteEvent>(), "v@:@");
  headless::pressKey({"x", std::nullopt});
  EXPECT_EQ(gSeen, (Log{name + " keyDown:", "ChainRoot keyUp:"}));
}

TEST_F(Responders, KeyEquivalentsComeBeforeTheFirstResponder) {
  window->makeFirstResponder(leaf);
  auto menu = NSMenu::create(NSString::create("Main"));
  auto appItem = NSMenuItem::create(NSString::create("App"), nullptr, nullptr);
  auto appMenu = NSMenu::create(NSString::create("App"));
  appMenu->addItem(
      NSMenuItem::create(NSString::create("Probe"), sel_registerName("probeAction:"), NSString::create("q")));
  auto help =
      NSMenuItem::create(NSString::create("Help"), sel_registerName("probeAction:"), NSString::create("\uF704"));
  help->setKeyEquivalentModifierMask(0);
  appMenu->addItem(help);
  auto off = NSMenuItem::create(NSString::create("Off"), sel_registerName("probeAction:"), NSString::create("d"));
  off->setEnabled(NO);
  appMenu->addItem(off);
  appItem->setSubmenu(appMenu);
  menu->addItem(appItem);
  NSApp->setMainMenu(menu);

  struct Case {
    const char* characters;
    NSUInteger flags;
    bool takenByMenu;
  };
  const Case cases[] = {
      {"q", NSControlKeyMask, true},  // Ctrl+Q stands for Command-Q
      {"q", NSCommandKeyMask, true},
      {"q", 0, false},                                  // a plain q is typing
      {"Q", NSControlKeyMask | NSShiftKeyMask, false},  // Shift must match
      {"q", NSControlKeyMask | NSAlternateKeyMask, false},
      {"\uF704", 0, true},             // F1 alone
      {"d", NSControlKeyMask, false},  // a disabled item takes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    gSeen.clear();
    recorder->take();
    ASSERT_TRUE(headless::keyDown({c.characters, std::nullopt}, c.flags));
    if (c.takenByMenu) {
      EXPECT_EQ(recorder->take(), (Log{"probeAction:"}));
      EXPECT_TRUE(gSeen.empty()) << "the view never saw the key";
    } else {
      EXPECT_TRUE(recorder->take().empty());
      EXPECT_EQ(gSeen, (Log{"ChainLeaf keyDown:"}));
    }
  }
}

TEST_F(Responders, ANilTargetTriesTheChainTheWindowDelegateTheApplicationAndItsDelegate) {
  const SEL action = sel_registerName("probeAction:");
  window->makeFirstResponder(leaf);
  // Nobody in the chain takes it: the application's delegate does.
  EXPECT_TRUE(NSApp->sendAction(action, nullptr, window));
  EXPECT_EQ(recorder->take(), (Log{"probeAction:"}));

  // The window's own delegate comes before the application's.
  auto windowDelegate = makeRef<Recorder>();
  window->setDelegate(windowDelegate);
  EXPECT_EQ(NSApp->targetForAction(action), windowDelegate.get());
  window->setDelegate(recorder);

  // A responder in the chain comes first of all.
  Class acting = objc_getClass("ActingView");
  if (!acting) {
    acting = objc_allocateClassPair(NSView::classObject(), "ActingView", 0);
    class_addMethod(acting, action, lp::rt::impOf<&noteAction>(), "v@:@");
    objc_registerClassPair(acting);
  }
  Ref<NSView> actor = makeView(acting, NSMakeRect(0, 0, 10, 10));
  root->addSubview(actor);
  window->makeFirstResponder(actor);
  EXPECT_TRUE(NSApp->sendAction(action, nullptr, nullptr));
  EXPECT_EQ(gSeen, (Log{"ActingView probeAction:"}));
  EXPECT_TRUE(recorder->take().empty());

  EXPECT_EQ(NSApp->targetForAction(sel_registerName("terminate:")), NSApp);
  EXPECT_FALSE(NSApp->sendAction(sel_registerName("nobodyAnswersThis:"), nullptr, nullptr));
  // An explicit target that does not respond takes nothing.
  EXPECT_FALSE(NSApp->sendAction(action, leaf, nullptr));
}

TEST_F(Responders, MouseEventsGoToTheViewUnderThePointerAndDragsStayWithThePress) {
  ASSERT_TRUE(headless::click(at(60, 70)));
  EXPECT_EQ(gSeen, (Log{"ChainLeaf mouseDown:", "ChainLeaf mouseUp:"}));
  EXPECT_EQ(gLastEvent->locationInWindow(), NSMakePoint(60, 70));
  EXPECT_EQ(window->firstResponder(), leaf.get()) << "a click makes an accepting view first responder";

  gSeen.clear();
  headless::click(at(10, 10));
  EXPECT_EQ(gSeen, (Log{"ChainRoot mouseDown:"})) << "the root has no mouseUp: of its own";

  gSeen.clear();
  headless::movePointer(at(60, 70));
  ASSERT_TRUE(headless::mouseDown());
  headless::movePointer(at(300, 250));
  headless::mouseUp();
  EXPECT_EQ(gSeen, (Log{"ChainLeaf mouseDown:", "ChainLeaf mouseDragged:", "ChainLeaf mouseUp:"}));

  gSeen.clear();
  headless::movePointer(at(20, 20));
  headless::scroll(0, -3);
  EXPECT_EQ(gSeen, (Log{"ChainRoot scrollWheel:"})) << "no mouse-moved events until the window asks";
  EXPECT_EQ(gLastEvent->deltaY(), -3);
  gSeen.clear();
  window->setAcceptsMouseMovedEvents(YES);
  headless::movePointer(at(21, 20));
  EXPECT_EQ(gSeen, (Log{"ChainLeaf mouseMoved:"})) << "mouse-moved goes to the first responder";

  gSeen.clear();
  window->setIgnoresMouseEvents(YES);
  EXPECT_FALSE(headless::click(at(60, 70)));
  EXPECT_TRUE(gSeen.empty());
}

TEST_F(Responders, TheClickThatFocusesAWindowReachesOnlyAViewThatAcceptsFirstMouse) {
  headless::deactivateApplication();
  gSeen.clear();
  ASSERT_TRUE(headless::click(at(60, 70)));
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_TRUE(gSeen.empty());

  Class eager = objc_getClass("EagerView");
  if (!eager) {
    eager = objc_allocateClassPair(NSView::classObject(), "EagerView", 0);
    class_addMethod(eager, sel_registerName("mouseDown:"), lp::rt::impOf<&noteEvent>(), "v@:@");
    class_addMethod(eager, sel_registerName("acceptsFirstMouse:"), lp::rt::impOf<&yesToEvent>(), "B@:@");
    objc_registerClassPair(eager);
  }
  root->addSubview(makeView(eager, NSMakeRect(200, 50, 50, 50)));
  headless::deactivateApplication();
  ASSERT_TRUE(headless::click(at(210, 60)));
  EXPECT_EQ(gSeen, (Log{"EagerView mouseDown:"}));
}

// A drop destination as the render view is one: copy for a source that
// offers the generic operation, and the paths noted.
std::vector<std::string> gDropped;
NSDragOperation entered(id, SEL, NSDraggingInfo* info) {
  gSeen.push_back("draggingEntered:");
  return (info->draggingSourceOperationMask() & NSDragOperationGeneric) ? NSDragOperationCopy : NSDragOperationNone;
}
BOOL prepare(id, SEL, NSDraggingInfo*) {
  gSeen.push_back("prepareForDragOperation:");
  return YES;
}
BOOL perform(id, SEL, NSDraggingInfo* info) {
  gSeen.push_back("performDragOperation:");
  const auto* files = dynamic_cast<NSArray*>(info->draggingPasteboard()->propertyListForType(NSFilenamesPboardType));
  if (files) {
    for (const auto& f : *files) gDropped.push_back(static_cast<NSString*>(f.get())->str());
  }
  return YES;
}

TEST_F(Responders, FilesDroppedOnARegisteredViewReachItsDraggingMessages) {
  Class cls = objc_getClass("DropTarget");
  if (!cls) {
    cls = objc_allocateClassPair(NSView::classObject(), "DropTarget", 0);
    class_addMethod(cls, sel_registerName("draggingEntered:"), lp::rt::impOf<&entered>(), "Q@:@");
    class_addMethod(cls, sel_registerName("prepareForDragOperation:"), lp::rt::impOf<&prepare>(), "B@:@");
    class_addMethod(cls, sel_registerName("performDragOperation:"), lp::rt::impOf<&perform>(), "B@:@");
    objc_registerClassPair(cls);
  }
  EXPECT_FALSE(headless::windowState(window)->acceptsFileDrops);
  EXPECT_FALSE(headless::dropFiles(window, at(200, 200), {"/tmp/a"}, NSDragOperationEvery));

  Ref<NSView> target = makeView(cls, NSMakeRect(200, 150, 100, 100));
  root->addSubview(target);
  target->registerForDraggedTypes(NSArray::arrayWithObjects({NSFilenamesPboardType}));
  EXPECT_TRUE(headless::windowState(window)->acceptsFileDrops);

  struct Case {
    NSPoint where;
    NSUInteger mask;
    NSDragOperation answer;  // to the drag before the drop
    Log messages;
    std::vector<std::string> paths;
  };
  const std::vector<std::string> three = {"/tmp/a b", "/tmp/ü", "/tmp/c"};
  const Case cases[] = {
      {at(250, 200),
       NSDragOperationCopy | NSDragOperationGeneric,
       NSDragOperationCopy,
       {"draggingEntered:", "prepareForDragOperation:", "performDragOperation:"},
       three},
      {at(250, 200),
       NSDragOperationGeneric,
       NSDragOperationCopy,
       {"draggingEntered:", "prepareForDragOperation:", "performDragOperation:"},
       three},
      {at(250, 200), NSDragOperationCopy, NSDragOperationNone, {"draggingEntered:"}, {}},
      {at(20, 20), NSDragOperationEvery, NSDragOperationNone, {}, {}},  // on a view that takes no drops
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    gSeen.clear();
    gDropped.clear();
    // While dragged over, the view is asked and its answer goes back to
    // the window system; nothing is dropped yet.
    EXPECT_EQ(headless::dragFilesOver(window, c.where, c.mask), std::optional<NSUInteger>(c.answer));
    EXPECT_EQ(gSeen, c.messages.empty() ? Log{} : Log{"draggingEntered:"});
    gSeen.clear();
    ASSERT_TRUE(headless::dropFiles(window, c.where, three, c.mask));
    EXPECT_EQ(gSeen, c.messages);
    EXPECT_EQ(gDropped, c.paths);
  }
}

TEST_F(Responders, ThePointersLocationIsAClassMethodResolvedThroughTheRuntime) {
  headless::movePointer(NSMakePoint(321, 123));
  Class eventClass = NSEvent::classObject();
  const SEL sel = sel_registerName("mouseLocation");
  IMP imp = method_getImplementation(class_getClassMethod(eventClass, sel));
  ASSERT_NE(imp, nullptr);
  EXPECT_EQ((lp::rt::callIMP<NSPoint>(imp, eventClass, sel)), NSMakePoint(321, 123));
}

TEST_F(Responders, InputScriptedForARefreshArrivesWithTheRunLoopWhenTheClockGetsThere) {
  window->makeFirstResponder(leaf);
  const std::uint64_t start = headless::currentRefresh();
  headless::script({{start + 2,
                     [] {
                       headless::pressKey({"k", std::nullopt});
                     }},
                    {start + 1, [] {
                       headless::keyDown({"j", std::nullopt});
                     }}});
  NSRunLoop::mainRunLoop()->runOnce(0);
  EXPECT_TRUE(gSeen.empty());
  headless::stepRefreshes(1);
  NSRunLoop::mainRunLoop()->runOnce(0);
  EXPECT_EQ(gSeen, (Log{"ChainLeaf keyDown:"}));
  EXPECT_EQ(gLastEvent->characters()->str(), "j");
  headless::stepRefreshes(1);
  NSRunLoop::mainRunLoop()->runOnce(0);
  EXPECT_EQ(gSeen, (Log{"ChainLeaf keyDown:", "ChainLeaf keyDown:", "ChainRoot keyUp:"}));
}

}  // namespace
}  // namespace lp::test
