// NSView: a rectangle of a window that draws and takes events. Views form a
// tree: each holds its subviews (one reference each); the superview and the
// window are not retained. Coordinates are the platform's: a view's frame
// is in its superview's coordinates, y up from the bottom-left corner; its
// bounds start at (0, 0) with the frame's size.
//
// What the caller may rely on:
//  - NSViewFrameDidChangeNotification is posted, with the view as object,
//    after every change of the view's frame (origin or size), unless
//    setPostsFrameChangedNotifications(NO).
//  - When a view's size changes and it autoresizes its subviews (the
//    default), each subview follows its autoresizing mask: the change of
//    the superview's width (height) is shared among the subview's flexible
//    parts (left margin, width, right margin) in proportion to their
//    current sizes, or equally when they are all 0; fixed parts keep their
//    size.
//  - The responder chain runs view, superview, ..., content view, window.
//  - enterFullScreenMode takes the view's window over the screen: the
//    window's content covers it, the view fills the content, and the
//    window's own frame is kept for exitFullScreenModeWithOptions.
//  - Main thread only.
#pragma once

#include <vector>

#include "platform/appkit/views/ns_responder.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_geometry.h"

class NSWindow;
class NSScreen;

#define NSViewFrameDidChangeNotification LP_STR("NSViewFrameDidChangeNotification")

enum : NSUInteger {
  NSViewNotSizable = 0,
  NSViewMinXMargin = 1,
  NSViewWidthSizable = 2,
  NSViewMaxXMargin = 4,
  NSViewMinYMargin = 8,
  NSViewHeightSizable = 16,
  NSViewMaxYMargin = 32,
};

class NSView : public NSResponder {
  LP_OBJC_CLASS(NSView)
 public:
  static Ref<NSView> create(NSRect frame) { return makeRef<NSView>(frame); }
  NSView() = default;  // a zero frame, as "new" makes it
  explicit NSView(NSRect frame) : frame_(frame) {}
  ~NSView() override;

  NSRect frame() const { return frame_; }
  void setFrame(NSRect frame);
  void setFrameSize(NSSize size);
  void setFrameOrigin(NSPoint origin);
  NSRect bounds() const { return NSRect{{0, 0}, frame_.size}; }
  BOOL postsFrameChangedNotifications() const { return postsFrameChanged_; }
  void setPostsFrameChangedNotifications(BOOL flag) { postsFrameChanged_ = flag; }

  // A snapshot of the subviews, back to front.
  Ref<NSArray> subviews() const;
  const std::vector<Ref<NSView>>& subviewList() const { return subviews_; }
  // Adds view on top of the others, taking it from its old superview.
  void addSubview(NSView* view);
  void removeFromSuperview();
  NSView* superview() const { return superview_; }
  BOOL isDescendantOf(const NSView* view) const;

  BOOL autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(BOOL flag) { autoresizesSubviews_ = flag; }
  NSUInteger autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(NSUInteger mask) { autoresizingMask_ = mask; }
  // Applies every subview's mask after this view's size was oldSize.
  void resizeSubviewsWithOldSize(NSSize oldSize);
  // Applies this view's mask after its superview's size was oldSize.
  void resizeWithOldSuperviewSize(NSSize oldSize);

  BOOL isHidden() const { return hidden_; }
  void setHidden(BOOL flag);
  // YES: the view looks different now and its window should draw it again
  // (the window hears setViewsNeedDisplay). Views call it themselves when
  // their frame, subviews or visibility change, and controls when their
  // value does.
  BOOL needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(BOOL flag);

  NSWindow* window() const { return window_; }

  // Just before the view is drawn: a view that shows a value kept
  // elsewhere takes it here, so that what is drawn is what holds now.
  virtual void viewWillDraw() {}

  // The deepest visible view at point (in the superview's coordinates),
  // this one included; nil when the point is outside.
  NSView* hitTest(NSPoint point);
  // convertPoint:fromView: / convertPoint:toView:; nil means the window's
  // base coordinates.
  NSPoint convertPointFromView(NSPoint point, const NSView* view) const;
  NSPoint convertPointToView(NSPoint point, const NSView* view) const;

  void registerForDraggedTypes(NSArray* types);
  void unregisterDraggedTypes();
  NSArray* registeredDraggedTypes() const { return draggedTypes_.get(); }
  BOOL isRegisteredForDraggedType(const NSString* type) const;

  // The view's window covers screen (nil: the window's screen, else the
  // main screen). options are accepted and not read. NO when the view has
  // no window or there is no screen.
  BOOL enterFullScreenMode(NSScreen* screen, NSDictionary* options);
  void exitFullScreenModeWithOptions(NSDictionary* options);
  BOOL isInFullScreenMode() const;

 protected:
  // After the view (or an ancestor) moved into another window or out of
  // one. Subclasses that keep window resources follow it here.
  virtual void viewDidMoveToWindow() {}

 private:
  friend class NSWindow;
  void setWindowInTree(NSWindow* window);
  NSPoint pointInWindow(NSPoint local) const;

  NSRect frame_;
  NSView* superview_ = nullptr;
  NSWindow* window_ = nullptr;
  std::vector<Ref<NSView>> subviews_;
  Ref<NSArray> draggedTypes_;
  NSUInteger autoresizingMask_ = NSViewNotSizable;
  BOOL autoresizesSubviews_ = YES;
  BOOL postsFrameChanged_ = YES;
  BOOL hidden_ = NO;
  BOOL needsDisplay_ = NO;
};
