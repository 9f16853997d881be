// Dragging: what a drag destination is told about a drag, and the
// operations a drag can perform.
//
// A view registers the types it takes with registerForDraggedTypes. While
// files are dragged over a window, appkit asks the view found as below
// with draggingEntered: and hands the answer to the window system (the
// board then declares the type without the files). When
// the window system reports files dropped on a window, appkit finds the
// deepest view under the pointer registered for NSFilenamesPboardType (or
// the nearest superview that is) and sends it, by selector and only the
// ones it responds to:
//   draggingEntered: (answers the operation it would perform; a view that
//     does not respond counts as NSDragOperationNone), then, unless that was
//     none, prepareForDragOperation: (a view that does not respond counts as
//     YES) and, on YES, performDragOperation:, then concludeDragOperation:;
//   draggingExited: when the drag is refused.
// Each takes one NSDraggingInfo. Main thread only.
#pragma once

#include "platform/appkit/app/ns_pasteboard.h"
#include "platform/foundation/ns_geometry.h"

class NSWindow;

using NSDragOperation = NSUInteger;
inline constexpr NSDragOperation NSDragOperationNone = 0;
inline constexpr NSDragOperation NSDragOperationCopy = 1;
inline constexpr NSDragOperation NSDragOperationLink = 2;
inline constexpr NSDragOperation NSDragOperationGeneric = 4;
inline constexpr NSDragOperation NSDragOperationPrivate = 8;
inline constexpr NSDragOperation NSDragOperationMove = 16;
inline constexpr NSDragOperation NSDragOperationDelete = 32;
inline constexpr NSDragOperation NSDragOperationEvery = ~NSDragOperation{0};

class NSDraggingInfo : public NSObject {
  LP_OBJC_CLASS(NSDraggingInfo)
 public:
  NSDraggingInfo(NSPasteboard* pasteboard, NSDragOperation sourceMask, NSWindow* window, NSPoint locationInWindow);
  NSDraggingInfo() = default;
  ~NSDraggingInfo() override;

  NSDragOperation draggingSourceOperationMask() const { return sourceMask_; }
  NSPasteboard* draggingPasteboard() const { return pasteboard_.get(); }
  NSWindow* draggingDestinationWindow() const { return window_; }
  // In the destination window's base coordinates.
  NSPoint draggingLocation() const { return location_; }
  NSInteger draggingSequenceNumber() const { return sequence_; }

 private:
  Ref<NSPasteboard> pasteboard_;
  NSDragOperation sourceMask_ = NSDragOperationNone;
  NSWindow* window_ = nullptr;  // not retained: the drag ends before the window can go
  NSPoint location_;
  NSInteger sequence_ = 0;
};
