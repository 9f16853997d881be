// LWParameterView: a view that, given a renderer, lays out one labelled row
// for each published input of the renderer's composition, top to bottom.
// Inputs of the application protocol (keys beginning with "_protocolInput")
// and structure inputs get no row. Each row is 320 units wide and shows the
// input's display name (its key when it has none) right-aligned in a
// 160-unit label on its left; the view creates no editing control, so the
// right half of every row stays empty.
//
// What the caller may rely on:
//  - setRenderer: sets the view's frame to (0, 0, 2.5 x the widest measured
//    name, H), where H adds, for every input that is not a protocol input
//    (structure inputs included), 64 for an image input and otherwise the
//    name's measured height, unrounded. Rows start at the frame's height
//    truncated to a whole number and follow one another downwards with no
//    gap; an image row is 64 high, any other row the measured height
//    truncated. Whatever H holds beyond the rows stays empty at the bottom.
//  - Rows keep their distance from the bottom edge when the view's height
//    changes (flexible top margin).
//  - Every call adds a full set of rows; rows of an earlier call stay.
//  - Names are measured as the platform measures label text: the label
//    font at the system font size, through sizeWithAttributes:. A test may
//    give the view other measurements.
//  - The view holds one reference to its renderer. Main thread only.
#pragma once

#include <functional>

#include "platform/appkit/views/ns_view.h"
#include "platform/composer/qc_renderer.h"

class LWParameterView : public NSView {
  LP_OBJC_CLASS(LWParameterView)
 public:
  // initWithFrame:
  static Ref<LWParameterView> create(NSRect frame) { return makeRef<LWParameterView>(frame); }
  LWParameterView() : LWParameterView(NSRect{}) {}
  explicit LWParameterView(NSRect frame);
  ~LWParameterView() override;

  QCRenderer* renderer() const { return renderer_.get(); }
  void setRenderer(QCRenderer* renderer);

  // The size of a name drawn with the given text attributes.
  using TextMeasure = std::function<NSSize(const NSString* text, const NSDictionary* attributes)>;
  // Tests: measures names with `measure` instead of the label font (an
  // empty function restores the label font).
  void setTextMeasureForTesting(TextMeasure measure) { measure_ = std::move(measure); }

 private:
  NSSize measure(const NSString* text, const NSDictionary* attributes) const;

  Ref<QCRenderer> renderer_;
  TextMeasure measure_;
};
