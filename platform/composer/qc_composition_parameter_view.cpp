#include "platform/composer/qc_composition_parameter_view.h"

#include <algorithm>

#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/panels/ns_color_panel.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/controls/ns_image_view.h"
#include "platform/appkit/controls/ns_pop_up_button.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/controls/ns_stepper.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

using lp::composer::PortType;

struct QCCompositionParameterView::Access {
  static void takeValue(id self, SEL, id sender) {
    static_cast<QCCompositionParameterView*>(self)->takeValueFromControl(lp::as<NSControl>(sender));
  }
};

LP_DEFINE_CLASS(QCCompositionParameterView, NSView, [](Class cls) {
  // The controls' action: target-action reaches it by selector.
  lp::rt::addInstanceMethod(cls, "takeValueFromControl:", lp::rt::impOf(&QCCompositionParameterView::Access::takeValue),
                            "v@:@");
})

namespace {

constexpr CGFloat kMargin = 8;
constexpr CGFloat kGap = 6;

SEL shouldDisplaySelector() { return LP_SEL("compositionParameterView:shouldDisplayParameterWithKey:attributes:"); }
SEL didChangeSelector() { return LP_SEL("compositionParameterView:didChangeParameterWithKey:"); }

// The number an attribute holds, or `fallback` when it holds none.
double numberAttribute(const NSDictionary* attributes, NSString* key, double fallback) {
  NSObject* value = attributes ? attributes->objectForKey(key) : nullptr;
  return lp::as<NSNumber>(value) ? lp::doubleValue(value) : fallback;
}

// The control for an input of `type`, showing `value`; nil for a type
// that has none.
Ref<NSControl> makeControl(PortType type, const NSDictionary* attributes, NSObject* value, NSRect frame) {
  const double number = lp::doubleValue(value);
  switch (type) {
    case PortType::Number: {
      auto slider = NSSlider::create(frame);
      slider->setMinValue(numberAttribute(attributes, QCPortAttributeMinimumValueKey, std::min(0.0, number)));
      slider->setMaxValue(numberAttribute(attributes, QCPortAttributeMaximumValueKey, std::max(1.0, number)));
      slider->setDoubleValue(number);
      return slider;
    }
    case PortType::Index: {
      const auto* items = attributes ? lp::as<NSArray>(attributes->objectForKey(QCPortAttributeMenuItemsKey)) : nullptr;
      if (items && items->count() > 0) {
        auto menu = NSPopUpButton::create(frame);
        menu->addItemsWithTitles(items);
        menu->selectItemAtIndex(static_cast<NSInteger>(number));
        return menu;
      }
      auto stepper = NSStepper::create(frame);
      stepper->setValueWraps(NO);
      stepper->setMinValue(numberAttribute(attributes, QCPortAttributeMinimumValueKey, 0.0));
      stepper->setMaxValue(numberAttribute(attributes, QCPortAttributeMaximumValueKey, std::max(100.0, number)));
      stepper->setDoubleValue(number);
      return stepper;
    }
    case PortType::Boolean: {
      auto box = NSButton::create(frame);
      box->setButtonType(NSButtonTypeSwitch);
      box->setTitle(LP_STR(""));
      box->setState(lp::boolValue(value) ? NSControlStateValueOn : NSControlStateValueOff);
      return box;
    }
    case PortType::String: {
      auto field = NSTextField::create(frame);
      field->setEditable(YES);
      field->setStringValue(lp::as<NSString>(value) ? static_cast<NSString*>(value) : LP_STR(""));
      return field;
    }
    case PortType::Color: {
      // Colours chosen in the panel keep their opacity.
      NSColorPanel::sharedColorPanel()->setShowsAlpha(YES);
      auto well = NSColorWell::create(frame);
      well->setObjectValue(value);
      return well;
    }
    case PortType::Image: {
      auto well = NSImageView::create(frame);
      well->setEditable(YES);
      well->setObjectValue(value);
      return well;
    }
    case PortType::Structure: return nullptr;
  }
  return nullptr;
}

// The value a control holds, as the input of `type` takes it.
Ref<NSObject> valueOf(PortType type, NSControl* control) {
  switch (type) {
    case PortType::Number: return NSNumber::numberWithDouble(control->doubleValue());
    case PortType::Index:
      if (auto* menu = lp::as<NSPopUpButton>(control)) {
        return NSNumber::numberWithLongLong(std::max<NSInteger>(0, menu->indexOfSelectedItem()));
      }
      return NSNumber::numberWithLongLong(std::max<NSInteger>(0, control->integerValue()));
    case PortType::Boolean:
      return Ref<NSObject>(static_cast<NSButton*>(control)->state() == NSControlStateValueOn ? kCFBooleanTrue
                                                                                               : kCFBooleanFalse);
    case PortType::String: return control->stringValue();
    case PortType::Color:
    case PortType::Image: return Ref<NSObject>(control->objectValue());
    case PortType::Structure: return nullptr;
  }
  return nullptr;
}

}  // namespace

Ref<QCCompositionParameterView> QCCompositionParameterView::create(NSRect frame) {
  return makeRef<QCCompositionParameterView>(frame);
}

QCCompositionParameterView::QCCompositionParameterView(NSRect frame) : NSView(frame) {}

QCCompositionParameterView::~QCCompositionParameterView() {
  for (Row& row : rows_) row.control->setTarget(nullptr);
}

void QCCompositionParameterView::setCompositionRenderer(QCRenderer* renderer) {
  renderer_ = renderer;
  rebuild();
}

NSControl* QCCompositionParameterView::controlForKey(std::string_view key) const {
  for (const Row& row : rows_) {
    if (row.key->isEqualToString(key)) return row.control;
  }
  return nullptr;
}

std::vector<std::string> QCCompositionParameterView::shownKeys() const {
  std::vector<std::string> keys;
  for (const Row& row : rows_) keys.push_back(row.key->str());
  return keys;
}

void QCCompositionParameterView::rebuild() {
  for (Row& row : rows_) {
    row.control->setTarget(nullptr);
    row.view->removeFromSuperview();
  }
  rows_.clear();
  if (!renderer_) return;

  const bool asks = delegate_ && delegate_->respondsToSelector(shouldDisplaySelector());
  NSDictionary* allAttributes = renderer_->attributes();
  const CGFloat width = frame().size.width;
  const CGFloat labelWidth = std::max<CGFloat>(0, (width - 2 * kMargin - kGap) * 0.4);
  const CGFloat controlWidth = std::max<CGFloat>(0, width - 2 * kMargin - kGap - labelWidth);
  CGFloat top = frame().size.height - kMargin;

  for (const auto& item : *renderer_->inputKeys()) {
    auto* key = lp::as<NSString>(item.get());
    if (!key) continue;
    auto* attributes = lp::as<NSDictionary>(allAttributes->objectForKey(key));
    if (asks && !lp::rt::msgSend<BOOL>(delegate_, shouldDisplaySelector(), static_cast<NSObject*>(this), key,
                                       attributes)) {
      continue;
    }
    const auto type = attributes ? lp::composer::portTypeFromConstant(attributes->objectForKey(QCPortAttributeTypeKey))
                                 : std::nullopt;
    if (!type) continue;
    const CGFloat height = *type == PortType::Image ? kImageRowHeight : kRowHeight;
    Ref<NSObject> value = renderer_->valueForInputKey(key);
    Ref<NSControl> control =
        makeControl(*type, attributes, value, NSMakeRect(kMargin + labelWidth + kGap, 0, controlWidth, height));
    if (!control) continue;

    auto row = NSView::create(NSMakeRect(0, top - height, width, height));
    row->setAutoresizingMask(NSViewWidthSizable | NSViewMinYMargin);
    auto* name = attributes ? lp::as<NSString>(attributes->objectForKey(QCPortAttributeNameKey)) : nullptr;
    auto label = NSTextField::labelWithString(name ? name : key);
    label->setFrame(NSMakeRect(kMargin, 0, labelWidth, height));
    label->setAlignment(NSTextAlignmentRight);
    row->addSubview(label);
    control->setAutoresizingMask(NSViewWidthSizable);
    control->setTarget(this);
    control->setAction(LP_SEL("takeValueFromControl:"));
    control->setTag(static_cast<NSInteger>(rows_.size()));
    row->addSubview(control);
    addSubview(row);
    rows_.push_back(Row{Ref<NSString>(key), *type, row, control.get()});
    top -= height;
  }
}

void QCCompositionParameterView::takeValueFromControl(NSControl* control) {
  if (!control || !renderer_) return;
  const NSInteger index = control->tag();
  if (index < 0 || static_cast<std::size_t>(index) >= rows_.size() || rows_[index].control != control) return;
  const Row& row = rows_[static_cast<std::size_t>(index)];
  Ref<NSString> key = row.key;
  renderer_->setValue(valueOf(row.type, control), key);
  if (delegate_ && delegate_->respondsToSelector(didChangeSelector())) {
    lp::rt::msgSend(delegate_, didChangeSelector(), static_cast<NSObject*>(this), key.get());
  }
}
