#include "platform/composer/qc_composition_parameter_view.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/panels/ns_color_panel.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/controls/ns_image_view.h"
#include "platform/appkit/controls/ns_pop_up_button.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/controls/ns_stepper.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/appkit/controls/point_pad.h"
#include "platform/composer/media/media_reader.h"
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
  lp::rt::addInstanceMethod(
      cls, "takeValueFromControl:", lp::rt::impOf<&QCCompositionParameterView::Access::takeValue>(), "v@:@");
})

namespace {

constexpr CGFloat kMargin = 8;
constexpr CGFloat kGap = 6;
constexpr CGFloat kNumberFieldWidth = 60;

SEL shouldDisplaySelector() { return LP_SEL("compositionParameterView:shouldDisplayParameterWithKey:attributes:"); }
SEL didChangeSelector() { return LP_SEL("compositionParameterView:didChangeParameterWithKey:"); }

// The number an attribute holds, or `fallback` when it holds none.
double numberAttribute(const NSDictionary* attributes, NSString* key, double fallback) {
  NSObject* value = attributes ? attributes->objectForKey(key) : nullptr;
  return lp::as<NSNumber>(value) ? lp::doubleValue(value) : fallback;
}

// A number as its field shows it: short, and exact for the values people
// type.
Ref<NSString> numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return NSString::create(text);
}

// The number a field's text stands for, whole text only ("0.5", " 2",
// "1e3"); nothing for other text or a value that is no finite number.
std::optional<double> numberFromText(const NSString* text) {
  if (!text) return std::nullopt;
  const std::string s = text->str();
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return std::nullopt;
  return value;
}

Ref<NSTextField> numberField(NSRect frame) {
  auto field = NSTextField::create(frame);
  field->setEditable(YES);
  field->setAlignment(NSTextAlignmentRight);
  return field;
}

// A point attribute, or `fallback`.
NSPoint pointAttribute(const NSDictionary* attributes, NSString* key, NSPoint fallback) {
  NSPoint point = fallback;
  if (attributes) PointPad::pointFromObject(attributes->objectForKey(key), &point);
  return point;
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
      // A dropped movie plays in the input (see patches/image_texture.h).
      well->setMovieFilter([](const std::string& path, std::string* why) {
        lp::composer::MediaSource source;
        source.url = path;
        *why = lp::composer::MediaReader::check(source);
        return why->empty();
      });
      well->setObjectValue(value);
      return well;
    }
    case PortType::Structure: {
      // Only points get here (the row is made for them alone).
      NSPoint point{0, 0};
      PointPad::pointFromObject(value, &point);
      auto pad = PointPad::create(frame);
      const NSPoint lo = pointAttribute(attributes, QCPortAttributeMinimumValueKey,
                                        NSPoint{std::min(0.0, point.x), std::min(0.0, point.y)});
      const NSPoint hi = pointAttribute(attributes, QCPortAttributeMaximumValueKey,
                                        NSPoint{std::max(1.0, point.x), std::max(1.0, point.y)});
      pad->setRange(lo, hi);
      pad->setObjectValue(value);
      return pad;
    }
  }
  return nullptr;
}

// The value a control holds, as the input of `type` takes it.
Ref<NSObject> valueOf(PortType type, NSControl* control) {
  switch (type) {
    case PortType::Number:
      return NSNumber::numberWithDouble(control->doubleValue());
    case PortType::Index:
      if (auto* menu = lp::as<NSPopUpButton>(control)) {
        return NSNumber::numberWithLongLong(std::max<NSInteger>(0, menu->indexOfSelectedItem()));
      }
      return NSNumber::numberWithLongLong(std::max<NSInteger>(0, control->integerValue()));
    case PortType::Boolean:
      return Ref<NSObject>(static_cast<NSButton*>(control)->state() == NSControlStateValueOn ? kCFBooleanTrue
                                                                                             : kCFBooleanFalse);
    case PortType::String:
      return control->stringValue();
    case PortType::Color:
    case PortType::Image:
    case PortType::Structure:
      return Ref<NSObject>(control->objectValue());
  }
  return nullptr;
}

}  // namespace

Ref<QCCompositionParameterView> QCCompositionParameterView::create(NSRect frame) {
  return makeRef<QCCompositionParameterView>(frame);
}

QCCompositionParameterView::QCCompositionParameterView(NSRect frame) : NSView(frame) {}

QCCompositionParameterView::~QCCompositionParameterView() { releaseControls(); }

void QCCompositionParameterView::releaseControls() {
  // A control someone else still holds must not send its action here.
  for (Row& row : rows_) {
    row.control->setTarget(nullptr);
    for (NSControl* field : row.fields) field->setTarget(nullptr);
  }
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

std::vector<NSControl*> QCCompositionParameterView::controlsForKey(std::string_view key) const {
  for (const Row& row : rows_) {
    if (!row.key->isEqualToString(key)) continue;
    std::vector<NSControl*> all{row.control};
    all.insert(all.end(), row.fields.begin(), row.fields.end());
    return all;
  }
  return {};
}

std::vector<std::string> QCCompositionParameterView::shownKeys() const {
  std::vector<std::string> keys;
  for (const Row& row : rows_) keys.push_back(row.key->str());
  return keys;
}

BOOL QCCompositionParameterView::isPointInput(const NSDictionary* attributes) {
  if (!attributes) return NO;
  const auto type = lp::composer::portTypeFromConstant(attributes->objectForKey(QCPortAttributeTypeKey));
  const auto* initial = lp::as<NSArray>(attributes->objectForKey(QCPortAttributeDefaultValueKey));
  NSPoint ignored;
  return type == PortType::Structure && initial && initial->count() == 2 &&
         PointPad::pointFromObject(initial, &ignored);
}

void QCCompositionParameterView::rebuild() {
  releaseControls();
  rows_.clear();
  if (scroll_) scroll_->removeFromSuperview();
  scroll_ = nullptr;
  if (!renderer_) return;

  const bool asks = delegate_ && delegate_->respondsToSelector(shouldDisplaySelector());
  NSDictionary* allAttributes = renderer_->attributes();
  const CGFloat width = frame().size.width;
  const CGFloat labelWidth = std::max<CGFloat>(0, (width - 2 * kMargin - kGap) * 0.4);
  const CGFloat controlWidth = std::max<CGFloat>(0, width - 2 * kMargin - kGap - labelWidth);
  const CGFloat controlX = kMargin + labelWidth + kGap;
  // The rows are laid out from the document's top, y down, and put in
  // place once its height is known.
  auto document = NSView::create(NSMakeRect(0, 0, width, 0));
  document->setAutoresizingMask(NSViewWidthSizable);
  std::vector<std::pair<NSView*, CGFloat>> tops;
  CGFloat top = kMargin;

  const auto wire = [this](NSControl* control) {
    control->setTarget(this);
    control->setAction(LP_SEL("takeValueFromControl:"));
    control->setTag(static_cast<NSInteger>(rows_.size()));
  };

  for (const auto& item : *renderer_->inputKeys()) {
    auto* key = lp::as<NSString>(item.get());
    if (!key) continue;
    auto* attributes = lp::as<NSDictionary>(allAttributes->objectForKey(key));
    if (asks &&
        !lp::rt::msgSend<BOOL>(delegate_, shouldDisplaySelector(), static_cast<NSObject*>(this), key, attributes)) {
      continue;
    }
    const auto type = attributes ? lp::composer::portTypeFromConstant(attributes->objectForKey(QCPortAttributeTypeKey))
                                 : std::nullopt;
    if (!type) continue;
    if (*type == PortType::Structure && !isPointInput(attributes)) continue;
    const Kind kind = *type == PortType::Number      ? Kind::Number
                      : *type == PortType::Structure ? Kind::Point
                                                     : Kind::Plain;
    const CGFloat height = *type == PortType::Image ? kImageRowHeight
                           : kind == Kind::Point    ? kPointRowHeight
                                                    : kRowHeight;
    Ref<NSObject> value = renderer_->valueForInputKey(key);
    NSRect controlFrame = NSMakeRect(controlX, 0, controlWidth, height);
    if (kind == Kind::Number) controlFrame.size.width = std::max<CGFloat>(0, controlWidth - kNumberFieldWidth - kGap);
    if (kind == Kind::Point) controlFrame.size.width = std::min(controlWidth, height);
    Ref<NSControl> control = makeControl(*type, attributes, value, controlFrame);
    if (!control) continue;

    auto row = NSView::create(NSMakeRect(0, 0, width, height));
    row->setAutoresizingMask(NSViewWidthSizable);
    auto* name = attributes ? lp::as<NSString>(attributes->objectForKey(QCPortAttributeNameKey)) : nullptr;
    auto label = NSTextField::labelWithString(name ? name : key);
    label->setFrame(NSMakeRect(kMargin, 0, labelWidth, height));
    label->setAlignment(NSTextAlignmentRight);
    row->addSubview(label);
    control->setAutoresizingMask(kind == Kind::Plain ? NSViewWidthSizable : NSViewNotSizable);
    wire(control);
    row->addSubview(control);

    Row entry{Ref<NSString>(key), *type, kind, row, control.get(), {}, value};
    if (kind == Kind::Number) {
      auto field = numberField(NSMakeRect(controlX + controlWidth - kNumberFieldWidth, 0, kNumberFieldWidth, height));
      field->setAutoresizingMask(NSViewMinXMargin);
      wire(field);
      row->addSubview(field);
      entry.fields.push_back(field.get());
    } else if (kind == Kind::Point) {
      const CGFloat fieldX = controlX + controlFrame.size.width + kGap;
      const CGFloat fieldWidth = std::max<CGFloat>(0, controlX + controlWidth - fieldX);
      for (int i = 0; i < 2; ++i) {
        // x above y.
        auto field = numberField(NSMakeRect(fieldX, i == 0 ? height / 2 : 0, fieldWidth, height / 2));
        field->setAutoresizingMask(NSViewWidthSizable);
        wire(field);
        row->addSubview(field);
        entry.fields.push_back(field.get());
      }
    }
    document->addSubview(row);
    tops.emplace_back(row.get(), top);
    rows_.push_back(std::move(entry));
    show(rows_.back(), value);
    top += height;
  }
  if (rows_.empty()) return;

  // The document is as tall as its rows, and never shorter than the view,
  // so that rows that fit stand from the top as they always did.
  const CGFloat documentHeight = std::max(frame().size.height, top + kMargin);
  document->setFrame(NSMakeRect(0, 0, width, documentHeight));
  for (const auto& [row, rowTop] : tops) {
    const NSRect f = row->frame();
    row->setFrameOrigin(NSPoint{0, documentHeight - rowTop - f.size.height});
  }
  scroll_ = NSScrollView::create(bounds());
  scroll_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  scroll_->setDocumentView(document);
  addSubview(scroll_);
}

void QCCompositionParameterView::show(Row& row, NSObject* value) {
  row.shown = value;
  const double number = lp::doubleValue(value);
  switch (row.type) {
    case PortType::Number:
      row.control->setDoubleValue(number);
      // The field tells the value itself, also where the slider's range
      // cannot reach it.
      row.fields[0]->setStringValue(numberText(number));
      return;
    case PortType::Index:
      if (auto* menu = lp::as<NSPopUpButton>(row.control)) {
        if (menu->indexOfSelectedItem() != static_cast<NSInteger>(number))
          menu->selectItemAtIndex(static_cast<NSInteger>(number));
      } else {
        row.control->setDoubleValue(number);
      }
      return;
    case PortType::Boolean:
      static_cast<NSButton*>(row.control)
          ->setState(lp::boolValue(value) ? NSControlStateValueOn : NSControlStateValueOff);
      return;
    case PortType::String:
      row.control->setStringValue(lp::as<NSString>(value) ? static_cast<NSString*>(value) : LP_STR(""));
      return;
    case PortType::Color:
    case PortType::Image:
      row.control->setObjectValue(value);
      return;
    case PortType::Structure: {
      NSPoint point{0, 0};
      PointPad::pointFromObject(value, &point);
      row.control->setObjectValue(value);
      row.fields[0]->setStringValue(numberText(point.x));
      row.fields[1]->setStringValue(numberText(point.y));
      return;
    }
  }
}

void QCCompositionParameterView::viewWillDraw() {
  if (!renderer_) return;
  // Whoever set an input last, the controls show what it holds now. The
  // renderer keeps the object it was given until the next set, so an
  // unchanged input costs a comparison.
  for (Row& row : rows_) {
    Ref<NSObject> value = renderer_->valueForInputKey(row.key);
    if (value.get() != row.shown.get()) show(row, value);
  }
}

Ref<NSObject> QCCompositionParameterView::typedValue(Row& row, NSControl* field) {
  const std::optional<double> typed = numberFromText(field->stringValue());
  if (!typed) return nullptr;
  if (row.kind == Kind::Number) {
    // What the slider takes: its range clamps the number.
    row.control->setDoubleValue(*typed);
    return NSNumber::numberWithDouble(row.control->doubleValue());
  }
  auto* pad = static_cast<PointPad*>(row.control);
  NSPoint point = pad->pointValue();
  (field == row.fields[0] ? point.x : point.y) = *typed;
  pad->setObjectValue(NSArray::arrayWithObjects(
      {NSNumber::numberWithDouble(point.x).get(), NSNumber::numberWithDouble(point.y).get()}));
  return Ref<NSObject>(pad->objectValue());
}

void QCCompositionParameterView::takeValueFromControl(NSControl* control) {
  if (!control || !renderer_) return;
  const NSInteger index = control->tag();
  if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return;
  Row& row = rows_[static_cast<std::size_t>(index)];
  const bool isField = std::find(row.fields.begin(), row.fields.end(), control) != row.fields.end();
  if (row.control != control && !isField) return;
  Ref<NSString> key = row.key;
  Ref<NSObject> value = isField ? typedValue(row, control) : valueOf(row.type, control);
  if (isField && !value) {
    // Text that is no number changes nothing: the field shows the value
    // again.
    show(row, renderer_->valueForInputKey(key));
    return;
  }
  renderer_->setValue(value, key);
  show(row, renderer_->valueForInputKey(key));
  if (delegate_ && delegate_->respondsToSelector(didChangeSelector())) {
    lp::rt::msgSend(delegate_, didChangeSelector(), static_cast<NSObject*>(this), key.get());
  }
}
