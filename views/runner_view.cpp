#include "views/runner_view.h"

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/app/ns_dragging.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/app/ns_pasteboard.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace lp::views {
bool escapeToExit = false;
}  // namespace lp::views

namespace {

// The addObject: of the queue's concrete array class, resolved by every
// view's initialisation and shared by all views; appends call it directly.
using AddObjectIMP = lp::rt::CanonicalIMP<void, NSObject*>;
AddObjectIMP queueAddObject = nullptr;

// The event messages that the view answers by queueing, installed on its
// class at initialisation in this order. The motion messages have
// implementations of their own.
constexpr const char* kQueuedMessages[] = {
    "keyDown:",
    "keyUp:",
    "flagsChanged:",
    "mouseDown:",
    "mouseUp:",
    "rightMouseDown:",
    "rightMouseUp:",
    "otherMouseDown:",
    "otherMouseUp:",
    "scrollWheel:",
    "tabletPoint:",
    "tabletProximity:",
    "beginGestureWithEvent:",
    "endGestureWithEvent:",
    "magnifyWithEvent:",
    "rotateWithEvent:",
    "swipeWithEvent:",
    "touchesBeganWithEvent:",
    "touchesMovedWithEvent:",
    "touchesCancelledWithEvent:",
    "touchesEndedWithEvent:",
};
static_assert(sizeof(kQueuedMessages) / sizeof(kQueuedMessages[0]) == 21);

constexpr unichar kEscape = 27;

BOOL answerYes(id, SEL) { return YES; }
BOOL answerYesForEvent(id, SEL, NSEvent*) { return YES; }

}  // namespace

LP_DEFINE_CLASS(RunnerView, NSView, [](Class cls) {
  using lp::rt::addInstanceMethod;
  using lp::rt::impOf;
  addInstanceMethod(cls, "enqueueEvent:", impOf<&RunnerView::enqueueEventImpl>(), "v@:@");
  addInstanceMethod(cls, "nextQueuedEvent", impOf<&RunnerView::nextQueuedEventImpl>(), "@@:");
  addInstanceMethod(cls, "mouseMoved:", impOf<&RunnerView::mouseMovedImpl>(), "v@:@");
  addInstanceMethod(cls, "mouseDragged:", impOf<&RunnerView::mouseDraggedImpl>(), "v@:@");
  addInstanceMethod(cls, "rightMouseDragged:", impOf<&RunnerView::rightMouseDraggedImpl>(), "v@:@");
  addInstanceMethod(cls, "otherMouseDragged:", impOf<&RunnerView::otherMouseDraggedImpl>(), "v@:@");
  addInstanceMethod(cls, "acceptsFirstResponder", impOf<&answerYes>(), "B@:");
  addInstanceMethod(cls, "becomeFirstResponder", impOf<&answerYes>(), "B@:");
  addInstanceMethod(cls, "resignFirstResponder", impOf<&answerYes>(), "B@:");
  addInstanceMethod(cls, "acceptsFirstMouse:", impOf<&answerYesForEvent>(), "B@:@");
  addInstanceMethod(cls, "draggingEntered:", impOf<&RunnerView::draggingEnteredImpl>(), "Q@:@");
  addInstanceMethod(cls, "prepareForDragOperation:", impOf<&RunnerView::prepareForDragOperationImpl>(), "B@:@");
  addInstanceMethod(cls, "performDragOperation:", impOf<&RunnerView::performDragOperationImpl>(), "B@:@");
})

RunnerView::RunnerView() = default;

RunnerView::~RunnerView() = default;  // the queue releases the events still in it

Ref<RunnerView> RunnerView::create(NSRect frame) {
  auto view = makeRef<RunnerView>();
  view->setFrame(frame);
  view->initialise();
  return view;
}

void RunnerView::initialise() {
  eventQueue_ = NSMutableArray::create();
  Class cls = object_getClass(this);
  IMP enqueue = class_getMethodImplementation(cls, LP_SEL("enqueueEvent:"));
  queueAddObject =
      reinterpret_cast<AddObjectIMP>(class_getMethodImplementation(object_getClass(eventQueue_), LP_SEL("addObject:")));
  registerForDraggedTypes(NSArray::arrayWithObjects({NSFilenamesPboardType}));
  eventQueueLock_ = OS_SPINLOCK_INIT;
  // The first view installs the messages; later views find them defined on
  // the class and leave them as they are.
  for (const char* message : kQueuedMessages) class_addMethod(cls, sel_registerName(message), enqueue, "v@:@");
}

void RunnerView::enqueueEvent(NSEvent* event) { lp::rt::msgSend<void>(this, LP_SEL("enqueueEvent:"), event); }

NSEvent* RunnerView::nextQueuedEvent() { return lp::rt::msgSend<NSEvent*>(this, LP_SEL("nextQueuedEvent")); }

NSUInteger RunnerView::queuedEventCount() {
  OSSpinLockLock(&eventQueueLock_);
  const NSUInteger n = eventQueue_ ? eventQueue_->count() - eventQueueHead_ : 0;
  OSSpinLockUnlock(&eventQueueLock_);
  return n;
}

void RunnerView::enqueueEventImpl(NSEvent* event) {
  if (!event) return;
  // The escape test runs outside the lock: terminating may run a whole
  // notification frame, which takes events from this queue.
  if (lp::views::escapeToExit && event->type() == NSEventTypeKeyDown) {
    NSString* chars = event->charactersIgnoringModifiers();
    if (chars && chars->length() > 0 && chars->characterAtIndex(0) == kEscape) NSApp->terminate(this);
  }
  static const SEL addObject = sel_registerName("addObject:");
  OSSpinLockLock(&eventQueueLock_);
  queueAddObject(eventQueue_.get(), addObject, event);
  OSSpinLockUnlock(&eventQueueLock_);
}

NSEvent* RunnerView::nextQueuedEventImpl() {
  NSEvent* event = nullptr;
  OSSpinLockLock(&eventQueueLock_);
  const NSUInteger count = eventQueue_->count();
  if (eventQueueHead_ < count) {
    event = static_cast<NSEvent*>(eventQueue_->objectAtIndex(eventQueueHead_));
    event->retain();
    if (eventQueueHead_ + 1 == count) {
      eventQueue_->removeAllObjects();
      eventQueueHead_ = 0;
    } else {
      // The queue's own reference goes now; a placeholder keeps the place.
      static NSObject* const taken = makeRef<NSObject>().detach();
      eventQueue_->replaceObjectAtIndex(eventQueueHead_, taken);
      if (2 * ++eventQueueHead_ >= count) {
        eventQueue_->removeObjectsInRange(NSMakeRange(0, eventQueueHead_));
        eventQueueHead_ = 0;
      }
    }
  }
  OSSpinLockUnlock(&eventQueueLock_);
  return event;
}

void RunnerView::coalesceMotion(NSEvent* event, NSUInteger type) {
  if (!event) return;
  static const SEL addObject = sel_registerName("addObject:");
  OSSpinLockLock(&eventQueueLock_);
  auto* tail = static_cast<NSEvent*>(eventQueue_->lastObject());
  // While the tail is a motion event of this kind, newer ones are dropped;
  // the pointer's position still reaches every frame on its own.
  if (!tail || tail->type() != type) queueAddObject(eventQueue_.get(), addObject, event);
  OSSpinLockUnlock(&eventQueueLock_);
}

void RunnerView::mouseMovedImpl(NSEvent* event) { coalesceMotion(event, NSEventTypeMouseMoved); }
void RunnerView::mouseDraggedImpl(NSEvent* event) { coalesceMotion(event, NSEventTypeLeftMouseDragged); }
void RunnerView::rightMouseDraggedImpl(NSEvent* event) { coalesceMotion(event, NSEventTypeRightMouseDragged); }
void RunnerView::otherMouseDraggedImpl(NSEvent* event) { coalesceMotion(event, NSEventTypeOtherMouseDragged); }

NSUInteger RunnerView::draggingEnteredImpl(NSDraggingInfo* info) {
  return info && (info->draggingSourceOperationMask() & NSDragOperationGeneric) ? NSDragOperationCopy
                                                                                : NSDragOperationNone;
}

BOOL RunnerView::prepareForDragOperationImpl(NSDraggingInfo*) { return YES; }

BOOL RunnerView::performDragOperationImpl(NSDraggingInfo* info) {
  NSPasteboard* board = info ? info->draggingPasteboard() : nullptr;
  auto* files = board ? lp::as<NSArray>(board->propertyListForType(NSFilenamesPboardType)) : nullptr;
  if (files && files->count() > 0 && controller_ && controller_->respondsToSelector(LP_SEL("droppedFiles:"))) {
    lp::rt::msgSend<void>(controller_, LP_SEL("droppedFiles:"), static_cast<NSObject*>(files));
  }
  return YES;
}
