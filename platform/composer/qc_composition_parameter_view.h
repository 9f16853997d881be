// QCCompositionParameterView: a view that lists a renderer's published
// inputs, one row each, and lets the user edit them.
//
// What the caller may rely on:
// - setCompositionRenderer: builds the rows at once, top to bottom in the
//   renderer's inputKeys order. For each input it asks the delegate
//   compositionParameterView:shouldDisplayParameterWithKey:attributes:
//   (by selector, when the delegate responds to it; otherwise every input
//   is shown). A shown input gets a row: a label (an NSTextField that is
//   not editable, holding the input's name attribute, else its key) and
//   editing controls chosen by the input's type:
//     number     an NSSlider over the minimum and maximum attributes
//                (0 to 1 when absent, widened to hold the value) and
//                beside it an editable number field; a typed number is
//                clamped to the slider's range, other text is refused
//     index      an NSPopUpButton when the input has menu items, else an
//                NSStepper over its range
//     boolean    a checkbox (NSButton)
//     string     an editable NSTextField
//     color      an NSColorWell; the shared colour panel is set to offer
//                opacity
//     image      an editable NSImageView: an image well that takes a
//                dropped or chosen image file
//     point      (a structure input whose default is two numbers, see
//                isPointInput) a PointPad and two number fields, x above
//                y, over the minimum and maximum attributes when they are
//                points too (0 to 1 each, widened to hold the value)
//   Any other structure input (or one of no known type) has no row.
// - The rows stand in a scroll view that fills this view: when they need
//   more height than it has, it scrolls (wheel, scroller, keyboard focus).
// - The controls show the inputs' current values whenever they are drawn:
//   a value set on the renderer by anyone (a restored preference, the
//   composition's own code) is what the next drawing shows.
// - After each user edit it sets the renderer's input (setValue:forInputKey:)
//   and then sends the delegate compositionParameterView:
//   didChangeParameterWithKey: (by selector, when it responds).
// - hasParameters is true when at least one row was built.
// - The delegate is not retained; the renderer is.
// - Main thread only, like every view.
#pragma once

#include <string_view>
#include <vector>

#include "platform/appkit/controls/ns_control.h"
#include "platform/appkit/views/ns_scroll_view.h"
#include "platform/appkit/views/ns_view.h"
#include "platform/composer/qc_renderer.h"

class QCCompositionParameterView : public NSView {
  LP_OBJC_CLASS(QCCompositionParameterView)
 public:
  // initWithFrame:
  static Ref<QCCompositionParameterView> create(NSRect frame);
  QCCompositionParameterView() : QCCompositionParameterView(NSRect{}) {}
  explicit QCCompositionParameterView(NSRect frame);
  ~QCCompositionParameterView() override;

  NSObject* delegate() const { return delegate_; }
  void setDelegate(NSObject* delegate) { delegate_ = delegate; }
  QCRenderer* compositionRenderer() const { return renderer_.get(); }
  void setCompositionRenderer(QCRenderer* renderer);
  BOOL hasParameters() const { return !rows_.empty(); }
  BOOL drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(BOOL flag) { drawsBackground_ = flag; }

  // The editing control of a shown input (a number's slider, a point's
  // pad), or nil.
  NSControl* controlForKey(std::string_view key) const;
  // Every editing control of a shown input, the one above first, then its
  // number fields; empty for an input without a row.
  std::vector<NSControl*> controlsForKey(std::string_view key) const;
  NSScrollView* scrollView() const { return scroll_.get(); }

  // A structure input that holds a point: its default value is an array of
  // two numbers.
  static BOOL isPointInput(const NSDictionary* attributes);

  void viewWillDraw() override;
  // The keys that have rows, top to bottom.
  std::vector<std::string> shownKeys() const;

  // Row geometry, in view units.
  static constexpr CGFloat kRowHeight = 24;
  static constexpr CGFloat kImageRowHeight = 64;
  static constexpr CGFloat kPointRowHeight = 48;

 private:
  struct Access;
  enum class Kind { Plain, Number, Point };
  struct Row {
    Ref<NSString> key;
    lp::composer::PortType type;
    Kind kind = Kind::Plain;
    Ref<NSView> view;
    NSControl* control = nullptr;
    std::vector<NSControl*> fields;  // a number's field; a point's x and y
    Ref<NSObject> shown;             // the renderer's value the controls show
  };
  void rebuild();
  void releaseControls();
  void takeValueFromControl(NSControl* control);
  // The value typed in one of the row's number fields, applied to the
  // row's main control; nil when the text is no number.
  Ref<NSObject> typedValue(Row& row, NSControl* field);
  void show(Row& row, NSObject* value);

  NSObject* delegate_ = nullptr;
  Ref<QCRenderer> renderer_;
  std::vector<Row> rows_;
  Ref<NSScrollView> scroll_;
  BOOL drawsBackground_ = YES;
};
