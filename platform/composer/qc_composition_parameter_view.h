// QCCompositionParameterView: a view that lists a renderer's published
// inputs, one row each, and lets the user edit them.
//
// What the caller may rely on:
// - setCompositionRenderer: builds the rows at once, top to bottom in the
//   renderer's inputKeys order. For each input it asks the delegate
//   compositionParameterView:shouldDisplayParameterWithKey:attributes:
//   (by selector, when the delegate responds to it; otherwise every input
//   is shown). A shown input gets a row: a label (an NSTextField that is
//   not editable, holding the input's name attribute, else its key) and an
//   editing control chosen by the input's type:
//     number     an NSSlider over the minimum and maximum attributes
//                (0 to 1 when absent, widened to hold the value)
//     index      an NSPopUpButton when the input has menu items, else an
//                NSStepper over its range
//     boolean    a checkbox (NSButton)
//     string     an editable NSTextField
//     color      an NSColorWell; the shared colour panel is set to offer
//                opacity
//     image      an editable NSImageView: an image well that takes a
//                dropped or chosen image file
//   A structure input (or one of no known type) has no control and no row.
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

  // The editing control of a shown input, or nil.
  NSControl* controlForKey(std::string_view key) const;
  // The keys that have rows, top to bottom.
  std::vector<std::string> shownKeys() const;

  // Row geometry, in view units.
  static constexpr CGFloat kRowHeight = 24;
  static constexpr CGFloat kImageRowHeight = 64;

 private:
  struct Access;
  struct Row {
    Ref<NSString> key;
    lp::composer::PortType type;
    Ref<NSView> view;
    NSControl* control;
  };
  void rebuild();
  void takeValueFromControl(NSControl* control);

  NSObject* delegate_ = nullptr;
  Ref<QCRenderer> renderer_;
  std::vector<Row> rows_;
  BOOL drawsBackground_ = YES;
};
