// NSScrollView: shows part of a taller document view and moves it up and
// down under the user's wheel, scroll bar and keyboard focus.
//
// What the caller may rely on:
//  - The document view is the scroll view's only subview. Its top edge
//    stands at the scroll view's top when nothing is scrolled; scrolling
//    by d moves it d units up. The offset is always within
//    [0, document height - scroll view height] (0 when the document fits).
//  - The scroller is shown only while the document is taller than the
//    scroll view (hasVerticalScroller asks for one at all).
//  - Changing the offset marks the view as needing display.
//  - Main thread only.
#pragma once

#include "platform/appkit/views/ns_view.h"

class NSScrollView : public NSView {
  LP_OBJC_CLASS(NSScrollView)
 public:
  static Ref<NSScrollView> create(NSRect frame) { return makeRef<NSScrollView>(frame); }
  NSScrollView() = default;
  explicit NSScrollView(NSRect frame) : NSView(frame) {}
  ~NSScrollView() override;

  NSView* documentView() const { return document_.get(); }
  void setDocumentView(NSView* view);
  BOOL hasVerticalScroller() const { return hasVerticalScroller_; }
  void setHasVerticalScroller(BOOL flag) { hasVerticalScroller_ = flag; }

  // How far the document is scrolled down from its top, in view units.
  double scrollOffset() const { return offset_; }
  double maxScrollOffset() const;
  void scrollToOffset(double offset);
  // Scrolls as little as puts the document's span [top, top + height]
  // (y down from the document's top) inside the visible part.
  void scrollSpanToVisible(double top, double height);
  BOOL showsVerticalScroller() const { return hasVerticalScroller_ && maxScrollOffset() > 0; }

  // Keeps the document's top where the offset puts it when the document or
  // the scroll view change size.
  void tile();

 private:
  Ref<NSView> document_;
  double offset_ = 0;
  BOOL hasVerticalScroller_ = YES;
};
