#include "platform/appkit/views/ns_view.h"

#include <algorithm>

#include "platform/appkit/windows/ns_screen.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/foundation/ns_notification.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSView, NSResponder)

namespace {

// One axis of the autoresizing rules: the change of the superview's extent
// is shared among the flexible parts in proportion to their sizes.
void resizeAxis(double& origin, double& extent, double oldSuperExtent, double newSuperExtent, bool minFlexible,
                bool sizeFlexible, bool maxFlexible) {
  const double delta = newSuperExtent - oldSuperExtent;
  if (delta == 0 || !(minFlexible || sizeFlexible || maxFlexible)) return;
  const double minPart = origin;
  const double sizePart = extent;
  const double maxPart = oldSuperExtent - origin - extent;
  double total = 0;
  int count = 0;
  if (minFlexible) total += std::max(minPart, 0.0), ++count;
  if (sizeFlexible) total += std::max(sizePart, 0.0), ++count;
  if (maxFlexible) total += std::max(maxPart, 0.0), ++count;
  auto share = [&](bool flexible, double part) {
    if (!flexible) return 0.0;
    return total > 0 ? delta * std::max(part, 0.0) / total : delta / count;
  };
  origin += share(minFlexible, minPart);
  extent = std::max(0.0, extent + share(sizeFlexible, sizePart));
}

}  // namespace

NSView::~NSView() {
  for (auto& sub : subviews_) sub->superview_ = nullptr;
}

void NSView::setNeedsDisplay(BOOL flag) {
  needsDisplay_ = flag;
  if (flag && window_) window_->setViewsNeedDisplay(YES);
}

void NSView::setHidden(BOOL flag) {
  if (flag == hidden_) return;
  hidden_ = flag;
  setNeedsDisplay(YES);
}

void NSView::setFrame(NSRect frame) {
  if (NSEqualRects(frame, frame_)) return;
  const NSSize oldSize = frame_.size;
  frame_ = frame;
  setNeedsDisplay(YES);
  if (!NSEqualSizes(oldSize, frame.size)) resizeSubviewsWithOldSize(oldSize);
  if (postsFrameChanged_) {
    NSNotificationCenter::defaultCenter()->postNotificationName(NSViewFrameDidChangeNotification, this);
  }
}

void NSView::setFrameSize(NSSize size) { setFrame(NSRect{frame_.origin, size}); }
void NSView::setFrameOrigin(NSPoint origin) { setFrame(NSRect{origin, frame_.size}); }

void NSView::resizeSubviewsWithOldSize(NSSize oldSize) {
  if (!autoresizesSubviews_) return;
  // A subview's handler may change the list; walk a copy.
  const std::vector<Ref<NSView>> subviews = subviews_;
  for (const auto& sub : subviews) sub->resizeWithOldSuperviewSize(oldSize);
}

void NSView::resizeWithOldSuperviewSize(NSSize oldSize) {
  if (!superview_ || autoresizingMask_ == NSViewNotSizable) return;
  const NSSize newSize = superview_->frame_.size;
  NSRect f = frame_;
  const NSUInteger m = autoresizingMask_;
  resizeAxis(f.origin.x, f.size.width, oldSize.width, newSize.width, m & NSViewMinXMargin, m & NSViewWidthSizable,
             m & NSViewMaxXMargin);
  resizeAxis(f.origin.y, f.size.height, oldSize.height, newSize.height, m & NSViewMinYMargin, m & NSViewHeightSizable,
             m & NSViewMaxYMargin);
  setFrame(f);
}

Ref<NSArray> NSView::subviews() const {
  std::vector<Ref<NSObject>> items(subviews_.begin(), subviews_.end());
  return NSArray::arrayWithVector(std::move(items));
}

void NSView::addSubview(NSView* view) {
  if (!view || view == this || isDescendantOf(view)) return;
  Ref<NSView> keep(view);
  view->removeFromSuperview();
  subviews_.push_back(keep);
  view->superview_ = this;
  view->setNextResponder(this);
  view->setWindowInTree(window_);
  if (window_) window_->updateFileDrops();
  view->setNeedsDisplay(YES);
}

void NSView::removeFromSuperview() {
  NSView* parent = superview_;
  if (!parent) return;
  Ref<NSView> keep(this);
  NSWindow* window = window_;
  if (window) window->forgetView(this);
  setWindowInTree(nullptr);
  superview_ = nullptr;
  if (nextResponder() == parent) setNextResponder(nullptr);
  auto& list = parent->subviews_;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const Ref<NSView>& v) { return v.get() == this; }),
             list.end());
  if (window) {
    window->updateFileDrops();
    window->setViewsNeedDisplay(YES);
  }
}

BOOL NSView::isDescendantOf(const NSView* view) const {
  for (const NSView* v = this; v; v = v->superview_) {
    if (v == view) return YES;
  }
  return NO;
}

void NSView::setWindowInTree(NSWindow* window) {
  if (window_ != window) {
    window_ = window;
    viewDidMoveToWindow();
  }
  for (auto& sub : subviews_) sub->setWindowInTree(window);
}

NSView* NSView::hitTest(NSPoint point) {
  if (hidden_ || !NSPointInRect(point, frame_)) return nullptr;
  const NSPoint local{point.x - frame_.origin.x, point.y - frame_.origin.y};
  // The last subview is drawn on top, so it is asked first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (NSView* hit = (*it)->hitTest(local)) return hit;
  }
  return this;
}

NSPoint NSView::pointInWindow(NSPoint local) const {
  NSPoint p = local;
  for (const NSView* v = this; v; v = v->superview_) {
    p.x += v->frame_.origin.x;
    p.y += v->frame_.origin.y;
  }
  return p;
}

NSPoint NSView::convertPointToView(NSPoint point, const NSView* view) const {
  const NSPoint base = pointInWindow(point);
  if (!view) return base;
  const NSPoint origin = view->pointInWindow(NSPoint{0, 0});
  return NSPoint{base.x - origin.x, base.y - origin.y};
}

NSPoint NSView::convertPointFromView(NSPoint point, const NSView* view) const {
  const NSPoint base = view ? view->pointInWindow(point) : point;
  const NSPoint origin = pointInWindow(NSPoint{0, 0});
  return NSPoint{base.x - origin.x, base.y - origin.y};
}

void NSView::registerForDraggedTypes(NSArray* types) {
  std::vector<Ref<NSObject>> merged;
  if (draggedTypes_) merged = draggedTypes_->items();
  if (types) {
    for (const auto& t : *types) {
      if (std::none_of(merged.begin(), merged.end(), [&](const Ref<NSObject>& m) { return m->isEqual(t); })) {
        merged.push_back(t);
      }
    }
  }
  draggedTypes_ = NSArray::arrayWithVector(std::move(merged));
  if (window_) window_->updateFileDrops();
}

void NSView::unregisterDraggedTypes() {
  draggedTypes_ = nullptr;
  if (window_) window_->updateFileDrops();
}

BOOL NSView::isRegisteredForDraggedType(const NSString* type) const {
  return draggedTypes_ && draggedTypes_->containsObject(type);
}

BOOL NSView::enterFullScreenMode(NSScreen* screen, NSDictionary*) {
  if (!window_ || isInFullScreenMode()) return isInFullScreenMode();
  Ref<NSScreen> target(screen);
  if (!target) target = window_->screen();
  if (!target) target = NSScreen::mainScreen();
  if (!target) return NO;
  window_->enterFullScreen(this, target->displayID(), target->frame());
  return YES;
}

void NSView::exitFullScreenModeWithOptions(NSDictionary*) {
  if (isInFullScreenMode()) window_->exitFullScreen();
}

BOOL NSView::isInFullScreenMode() const { return window_ && window_->fullScreenView_ == this; }
