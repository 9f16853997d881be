#include "views/lw_parameter_view.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "platform/appkit/media/ns_font.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(LWParameterView, NSView)

namespace {

// The application protocol's input ports: the composition's own business.
constexpr std::string_view kProtocolInputPrefix = "_protocolInput";
constexpr float kImageRowHeight = 64;
constexpr CGFloat kRowWidth = 320;
constexpr CGFloat kLabelWidth = 160;
constexpr float kWidthPerName = 2.5f;

struct Input {
  NSString* key = nullptr;
  const NSObject* type = nullptr;
  const NSString* name = nullptr;  // the display name, else the key
};

// The inputs that may get a row, in the renderer's order; nullopt for a
// key to skip.
std::optional<Input> readInput(const NSObject* item, const NSDictionary* all) {
  auto* key = const_cast<NSString*>(lp::as<NSString>(item));
  if (!key || key->hasPrefix(kProtocolInputPrefix)) return std::nullopt;
  const auto* attributes = lp::as<NSDictionary>(all ? all->objectForKey(key) : nullptr);
  Input input{key};
  if (attributes) {
    input.type = attributes->objectForKey(QCPortAttributeTypeKey);
    input.name = lp::as<NSString>(attributes->objectForKey(QCPortAttributeNameKey));
  }
  if (!input.name) input.name = key;
  return input;
}

bool isType(const NSObject* type, const NSString* expected) { return type && type->isEqual(expected); }

}  // namespace

LWParameterView::LWParameterView(NSRect frame) : NSView(frame) { setAutoresizesSubviews(YES); }

// The renderer goes with the view; the rows go with its subviews.
LWParameterView::~LWParameterView() = default;

NSSize LWParameterView::measure(const NSString* text, const NSDictionary* attributes) const {
  return measure_ ? measure_(text, attributes) : lp::sizeWithAttributes(text, attributes);
}

void LWParameterView::setRenderer(QCRenderer* renderer) {
  // Taken before the old one is dropped, so that the same renderer stays.
  renderer_ = Ref<QCRenderer>(renderer);
  NSArray* keys = renderer_ ? renderer_->inputKeys() : nullptr;
  const NSDictionary* all = renderer_ ? renderer_->attributes() : nullptr;
  const Ref<NSDictionary> labelAttributes = NSDictionary::dictionaryWithPairs(
      {{NSFontAttributeName, NSFont::labelFontOfSize(NSFont::systemFontSize()).get()}});

  // Measuring: the widest name, and a height that counts every input,
  // structures too, at the unrounded height of its name.
  float width = 0;
  float height = 0;
  {
    lp::AutoreleaseScope scope;
    if (keys) {
      for (const Ref<NSObject>& item : *keys) {
        const std::optional<Input> input = readInput(item, all);
        if (!input) continue;
        const NSSize size = measure(input->name, labelAttributes);
        if (size.width > width) width = static_cast<float>(size.width);
        height += isType(input->type, QCPortTypeImage) ? kImageRowHeight : static_cast<float>(size.height);
      }
    }
  }
  setFrame(NSMakeRect(0, 0, width * kWidthPerName, height));

  // Rows, down from the top of the frame as it now is, at whole heights.
  CGFloat y = std::trunc(frame().size.height);
  {
    lp::AutoreleaseScope scope;
    if (keys) {
      for (const Ref<NSObject>& item : *keys) {
        const std::optional<Input> input = readInput(item, all);
        if (!input || isType(input->type, QCPortTypeStructure)) continue;
        const CGFloat h = isType(input->type, QCPortTypeImage)
                              ? kImageRowHeight
                              : std::trunc(measure(input->name, labelAttributes).height);
        Ref<NSView> row = NSView::create(NSMakeRect(0, 0, kRowWidth, h));
        if (!row) continue;
        Ref<NSTextField> label = NSTextField::create(NSMakeRect(0, 0, kLabelWidth, h));
        label->setStringValue(const_cast<NSString*>(input->name));
        label->setEditable(NO);
        label->setSelectable(NO);
        label->setDrawsBackground(NO);
        label->setBordered(NO);
        label->setBezeled(NO);
        label->setAlignment(NSRightTextAlignment);
        row->addSubview(label);
        // The row keeps its distance from the bottom edge.
        row->setAutoresizingMask(NSViewMaxYMargin);
        row->setFrame(NSMakeRect(0, y - h, kRowWidth, h));
        addSubview(row);
        y -= h;
      }
    }
  }
}
