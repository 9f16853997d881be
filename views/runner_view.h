// RunnerView: the content view of the main window. The rendering surface
// draws into it; the view itself draws nothing. It keeps every keyboard,
// mouse, scroll-wheel, tablet, gesture and touch event it receives in a
// first-in, first-out queue, from which the frame loop takes at most one
// event per frame. Runs of one kind of motion event are thinned at the tail
// of the queue. With the escape-to-exit flag set, an Escape key-down quits.
// Files dropped on it go to its controller as one array of paths.
//
// Threads: events arrive on the main thread; nextQueuedEvent is called by
// the frame loop on the display link's thread (or the main thread for a
// notification frame). eventQueueLock guards every access to eventQueue and
// is held only for a few array operations.
#pragma once

#include "platform/appkit/views/ns_view.h"
#include "platform/foundation/ns_array.h"
#include "platform/runtime/os_spin_lock.h"

class NSEvent;
class NSDraggingInfo;

namespace lp::views {
// The escape-to-exit flag: set once at start-up from the composition's
// options, before any event can arrive; read only on the main thread.
extern bool escapeToExit;
}  // namespace lp::views

class RunnerView : public NSView {
  LP_OBJC_CLASS(RunnerView)
 public:
  // "new": a view with a zero frame.
  static Ref<RunnerView> create() { return create(NSRect{}); }
  static Ref<RunnerView> create(NSRect frame);

  // The controller that receives dropped files; not owned.
  NSObject* controller() const { return controller_; }
  void setController(NSObject* controller) { controller_ = controller; }

  // Registered selectors; each C++ method dispatches through the runtime.
  void enqueueEvent(NSEvent* event);
  // The oldest queued event with one reference the caller must release, or
  // nullptr when the queue is empty.
  NSEvent* nextQueuedEvent();

  // How many events wait (for tests and diagnostics).
  NSUInteger queuedEventCount();

  RunnerView();
  ~RunnerView() override;

 private:
  void initialise();
  void enqueueEventImpl(NSEvent* event);
  NSEvent* nextQueuedEventImpl();
  void coalesceMotion(NSEvent* event, NSUInteger type);
  void mouseMovedImpl(NSEvent* event);
  void mouseDraggedImpl(NSEvent* event);
  void rightMouseDraggedImpl(NSEvent* event);
  void otherMouseDraggedImpl(NSEvent* event);
  NSUInteger draggingEnteredImpl(NSDraggingInfo* info);
  BOOL prepareForDragOperationImpl(NSDraggingInfo* info);
  BOOL performDragOperationImpl(NSDraggingInfo* info);

  NSObject* controller_ = nullptr;  // main
  OSSpinLock eventQueueLock_ = OS_SPINLOCK_INIT;
  Ref<NSMutableArray> eventQueue_;  // eventQueueLock_
  // eventQueueLock_: the places before it held events already taken. They
  // leave the array together once they are at least half of it, so that
  // taking an event costs the same however many wait; it is 0 whenever the
  // queue is empty.
  NSUInteger eventQueueHead_ = 0;
};
