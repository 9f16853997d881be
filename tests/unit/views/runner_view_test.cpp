#include "views/runner_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/app/ns_dragging.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/app/ns_pasteboard.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"
#include "views/runner_window.h"

namespace {

Ref<NSEvent> event(NSEventType type, const char* chars = "", NSUInteger modifiers = 0) {
  lp::InputEvent e;
  e.type = type;
  e.characters = chars;
  e.charactersIgnoringModifiers = chars;
  e.modifierFlags = modifiers;
  return NSEvent::create(e, nullptr);
}

// Sends an event message the way the window delivers it: by selector.
void deliver(RunnerView* view, const char* message, NSEvent* e) {
  lp::rt::msgSend<void>(view, sel_registerName(message), e);
}

std::vector<NSEventType> drain(RunnerView* view) {
  std::vector<NSEventType> types;
  while (NSEvent* e = view->nextQueuedEvent()) {
    types.push_back(e->type());
    e->release();
  }
  return types;
}

// An application delegate that records termination requests and cancels them.
class TerminationProbe : public NSObject {
  LP_OBJC_CLASS(TerminationProbe)
 public:
  NSUInteger shouldTerminate(NSObject*) {
    ++asked;
    return NSTerminateCancel;
  }
  int asked = 0;
};

// A controller that records dropped files.
class DropProbe : public NSObject {
  LP_OBJC_CLASS(DropProbe)
 public:
  void droppedFiles(NSArray* files) {
    drops.push_back(files->count());
    last = files;
  }
  std::vector<NSUInteger> drops;
  Ref<NSArray> last;
};

}  // namespace

LP_DEFINE_CLASS(TerminationProbe, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "applicationShouldTerminate:", lp::rt::impOf<&TerminationProbe::shouldTerminate>(),
                            "Q@:@");
})
LP_DEFINE_CLASS(DropProbe, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "droppedFiles:", lp::rt::impOf<&DropProbe::droppedFiles>(), "v@:@");
})

namespace {

class RunnerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = RunnerView::create();
    lp::views::escapeToExit = false;
  }
  void TearDown() override { lp::views::escapeToExit = false; }
  lp::AutoreleaseScope pool_;
  Ref<RunnerView> view_;
};

// Each case lists the events sent and which of them (by their place in
// the list) the queue gives back, so that a queue that kept a newer motion
// event in place of the older one it already holds is caught.
TEST_F(RunnerViewTest, MotionIsCoalescedAtTheTailOnlyKeepingTheOldestEvent) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, NSEventType>> sent;
    std::vector<std::size_t> queued;
  } cases[] = {
      {"three moves",
       {{"mouseMoved:", NSEventTypeMouseMoved},
        {"mouseMoved:", NSEventTypeMouseMoved},
        {"mouseMoved:", NSEventTypeMouseMoved}},
       {0}},
      {"move, key, move",
       {{"mouseMoved:", NSEventTypeMouseMoved},
        {"keyDown:", NSEventTypeKeyDown},
        {"mouseMoved:", NSEventTypeMouseMoved}},
       {0, 1, 2}},
      {"move then drag",
       {{"mouseMoved:", NSEventTypeMouseMoved}, {"mouseDragged:", NSEventTypeLeftMouseDragged}},
       {0, 1}},
      {"two drags",
       {{"mouseDragged:", NSEventTypeLeftMouseDragged}, {"mouseDragged:", NSEventTypeLeftMouseDragged}},
       {0}},
      {"right and other drags",
       {{"rightMouseDragged:", NSEventTypeRightMouseDragged},
        {"rightMouseDragged:", NSEventTypeRightMouseDragged},
        {"otherMouseDragged:", NSEventTypeOtherMouseDragged},
        {"otherMouseDragged:", NSEventTypeOtherMouseDragged}},
       {0, 2}},
      {"keys are never thinned",
       {{"keyDown:", NSEventTypeKeyDown},
        {"keyDown:", NSEventTypeKeyDown},
        {"scrollWheel:", NSEventTypeScrollWheel},
        {"scrollWheel:", NSEventTypeScrollWheel}},
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Ref<NSEvent>> sent;
    for (auto& [message, type] : c.sent) {
      sent.push_back(event(type));
      deliver(view_, message, sent.back());
    }
    std::vector<NSEvent*> expected;
    for (std::size_t index : c.queued) expected.push_back(sent[index].get());
    std::vector<NSEvent*> queued;
    while (NSEvent* e = view_->nextQueuedEvent()) {
      queued.push_back(e);
      e->release();  // the case's own reference keeps it alive
    }
    EXPECT_EQ(queued, expected);
  }
}

TEST_F(RunnerViewTest, TakingTheTailLetsTheNextMotionIn) {
  EXPECT_EQ(view_->nextQueuedEvent(), nullptr);
  deliver(view_, "mouseMoved:", event(NSEventTypeMouseMoved));
  NSEvent* taken = view_->nextQueuedEvent();
  ASSERT_NE(taken, nullptr);
  EXPECT_GE(taken->retainCount(), 1u);  // the caller owns one reference
  taken->release();
  deliver(view_, "mouseMoved:", event(NSEventTypeMouseMoved));
  EXPECT_EQ(view_->queuedEventCount(), 1u);
}

TEST_F(RunnerViewTest, EventsComeOutOldestFirstOnePerTake) {
  const char* messages[] = {"mouseDown:", "mouseUp:", "keyDown:", "keyUp:", "flagsChanged:", "magnifyWithEvent:"};
  const NSEventType types[] = {NSEventTypeLeftMouseDown, NSEventTypeLeftMouseUp,  NSEventTypeKeyDown,
                               NSEventTypeKeyUp,         NSEventTypeFlagsChanged, NSEventTypeMagnify};
  for (int i = 0; i < 6; ++i) deliver(view_, messages[i], event(types[i]));
  EXPECT_EQ(drain(view_), std::vector<NSEventType>(types, types + 6));
}

TEST_F(RunnerViewTest, TakesInterleavedWithArrivalsKeepTheOrderAndReleaseEachTakenEvent) {
  // Enough takes between arrivals that the taken places leave the array
  // several times, with events still waiting behind them.
  std::vector<Ref<NSEvent>> sent;
  std::vector<NSEvent*> taken;
  std::size_t waiting = 0;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 7; ++i) {
      sent.push_back(event(NSEventTypeKeyDown));
      deliver(view_, "keyDown:", sent.back());
      ++waiting;
    }
    for (int i = 0; i < 5; ++i) {
      NSEvent* e = view_->nextQueuedEvent();
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->retainCount(), 2u) << "the queue kept its reference to a taken event";
      taken.push_back(e);
      e->release();
      --waiting;
    }
    EXPECT_EQ(view_->queuedEventCount(), waiting);
  }
  // A motion event after the last waiting key is queued, the next one thinned.
  sent.push_back(event(NSEventTypeMouseMoved));
  deliver(view_, "mouseMoved:", sent.back());
  deliver(view_, "mouseMoved:", event(NSEventTypeMouseMoved));
  EXPECT_EQ(view_->queuedEventCount(), waiting + 1);
  while (NSEvent* e = view_->nextQueuedEvent()) {
    taken.push_back(e);
    e->release();
  }
  ASSERT_EQ(taken.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(taken[i], sent[i].get()) << "event " << i;
}

TEST_F(RunnerViewTest, EscapeQuitsOnlyWithTheFlagAndOnlyOnKeyDown) {
  auto probe = makeRef<TerminationProbe>();
  NSApp->setDelegate(probe);
  struct Case {
    bool flag;
    NSEventType type;
    const char* chars;
    NSUInteger modifiers;
    int asks;
  } cases[] = {
      {false, NSEventTypeKeyDown, "\x1b", 0, 0},
      {true, NSEventTypeKeyDown, "\x1b", 0, 1},
      {true, NSEventTypeKeyDown, "\x1b", NSEventModifierFlagShift | NSEventModifierFlagControl, 1},
      {true, NSEventTypeKeyUp, "\x1b", 0, 0},
      {true, NSEventTypeKeyDown, "", 0, 0},
      {true, NSEventTypeKeyDown, "q", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << " type " << c.type << " chars '" << c.chars << "'");
    lp::views::escapeToExit = c.flag;
    probe->asked = 0;
    deliver(view_, c.type == NSEventTypeKeyDown ? "keyDown:" : "keyUp:", event(c.type, c.chars, c.modifiers));
    EXPECT_EQ(probe->asked, c.asks);
    EXPECT_EQ(view_->queuedEventCount(), 1u);  // queued in every case
    drain(view_);
  }
  NSApp->setDelegate(nullptr);
}

TEST_F(RunnerViewTest, ASecondViewKeepsTheInstalledMessages) {
  IMP before = class_getMethodImplementation(RunnerView::classObject(), sel_registerName("keyDown:"));
  Ref<RunnerView> second = RunnerView::create(NSMakeRect(0, 0, 10, 10));
  EXPECT_EQ(class_getMethodImplementation(RunnerView::classObject(), sel_registerName("keyDown:")), before);
  EXPECT_EQ(before, class_getMethodImplementation(RunnerView::classObject(), sel_registerName("enqueueEvent:")));
  deliver(second, "keyDown:", event(NSEventTypeKeyDown, "a"));
  deliver(view_, "keyDown:", event(NSEventTypeKeyDown, "b"));
  EXPECT_EQ(second->queuedEventCount(), 1u);
  EXPECT_EQ(view_->queuedEventCount(), 1u);
  // A plain view keeps passing events on: the messages went to RunnerView only.
  EXPECT_NE(class_getMethodImplementation(NSView::classObject(), sel_registerName("keyDown:")), before);
}

TEST_F(RunnerViewTest, ResponderAnswersAndTheWindowAlwaysBecomesKeyAndMain) {
  EXPECT_TRUE(view_->acceptsFirstResponder());
  EXPECT_TRUE(view_->becomeFirstResponder());
  EXPECT_TRUE(view_->resignFirstResponder());
  EXPECT_TRUE(view_->acceptsFirstMouse(event(NSEventTypeLeftMouseDown)));
  Ref<RunnerWindow> borderless =
      RunnerWindow::create(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskBorderless, NSBackingStoreBuffered, NO);
  EXPECT_TRUE(borderless->canBecomeKeyWindow());
  EXPECT_TRUE(borderless->canBecomeMainWindow());
  Ref<NSWindow> plain =
      NSWindow::create(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskBorderless, NSBackingStoreBuffered, NO);
  EXPECT_FALSE(plain->canBecomeKeyWindow());
}

TEST_F(RunnerViewTest, DropsGoToTheControllerAsOneArray) {
  auto controller = makeRef<DropProbe>();
  view_->setController(controller);
  auto drag = [&](NSDragOperation mask, std::vector<const char*> paths) {
    NSPasteboard* board = NSPasteboard::pasteboardWithName(NSDragPboard);
    std::vector<Ref<NSObject>> items;
    for (const char* p : paths) items.push_back(NSString::create(p));
    board->declareTypes(NSArray::arrayWithObjects({NSFilenamesPboardType}), nullptr);
    board->setPropertyList(NSArray::arrayWithVector(std::move(items)), NSFilenamesPboardType);
    return makeRef<NSDraggingInfo>(board, mask, nullptr, NSPoint{});
  };
  auto entered = [&](NSDraggingInfo* info) {
    return lp::rt::msgSend<NSUInteger>(view_.get(), LP_SEL("draggingEntered:"), info);
  };
  EXPECT_EQ(entered(drag(NSDragOperationCopy, {"/a"})), NSDragOperationNone);
  EXPECT_EQ(entered(drag(NSDragOperationGeneric, {"/a"})), NSDragOperationCopy);
  EXPECT_EQ(entered(drag(NSDragOperationEvery, {"/a"})), NSDragOperationCopy);

  auto three = drag(NSDragOperationGeneric, {"/x/1", "/x/2", "/x/3"});
  EXPECT_TRUE(lp::rt::msgSend<BOOL>(view_.get(), LP_SEL("prepareForDragOperation:"), three.get()));
  EXPECT_TRUE(lp::rt::msgSend<BOOL>(view_.get(), LP_SEL("performDragOperation:"), three.get()));
  ASSERT_EQ(controller->drops, std::vector<NSUInteger>{3});
  EXPECT_EQ(static_cast<NSString*>(controller->last->objectAtIndex(2))->str(), "/x/3");
  EXPECT_TRUE(
      lp::rt::msgSend<BOOL>(view_.get(), LP_SEL("performDragOperation:"), drag(NSDragOperationGeneric, {}).get()));
  EXPECT_EQ(controller->drops.size(), 1u);
}

}  // namespace
