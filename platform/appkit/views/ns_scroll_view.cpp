#include "platform/appkit/views/ns_scroll_view.h"

#include <algorithm>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSScrollView, NSView)

NSScrollView::~NSScrollView() = default;

void NSScrollView::setDocumentView(NSView* view) {
  if (document_) document_->removeFromSuperview();
  document_ = view;
  offset_ = 0;
  if (document_) addSubview(document_.get());
  tile();
}

double NSScrollView::maxScrollOffset() const {
  if (!document_) return 0;
  return std::max(0.0, document_->frame().size.height - frame().size.height);
}

void NSScrollView::scrollToOffset(double offset) {
  const double clamped = std::clamp(offset, 0.0, maxScrollOffset());
  if (clamped == offset_) return;
  offset_ = clamped;
  tile();
}

void NSScrollView::scrollSpanToVisible(double top, double height) {
  const double visible = frame().size.height;
  if (top < offset_) {
    scrollToOffset(top);
  } else if (top + height > offset_ + visible) {
    scrollToOffset(top + std::min(height, visible) - visible);
  }
}

void NSScrollView::tile() {
  if (!document_) return;
  offset_ = std::clamp(offset_, 0.0, maxScrollOffset());
  const NSRect doc = document_->frame();
  const NSPoint origin{doc.origin.x, frame().size.height - doc.size.height + offset_};
  if (origin.x != doc.origin.x || origin.y != doc.origin.y) document_->setFrameOrigin(origin);
  setNeedsDisplay(YES);
}
