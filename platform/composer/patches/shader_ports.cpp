#include "platform/composer/patches/shader_ports.h"

#include <algorithm>
#include <cmath>

#include "platform/composer/appkit_values.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

using lp::shaders::InputInfo;
using lp::shaders::InputType;
using lp::shaders::ShaderValue;

namespace {

bool longIsMenu(const InputInfo& input) { return input.type == InputType::Long && !input.values.empty(); }

bool longGoesNegative(const InputInfo& input) {
  return (input.minValue.isScalar() && input.minValue.toInt() < 0) ||
         (input.defaultValue.isScalar() && input.defaultValue.toInt() < 0);
}

Ref<NSObject> numberObject(const ShaderValue& v, PortType type) {
  switch (type) {
    case PortType::Boolean:
      return Ref<NSObject>(v.toBool() ? kCFBooleanTrue : kCFBooleanFalse);
    case PortType::Index:
      return NSNumber::numberWithLongLong(std::max(0, v.toInt()));
    default:
      return NSNumber::numberWithDouble(v.toFloat());
  }
}

Ref<NSObject> pointObject(const lp::shaders::Vec2& p) {
  return NSArray::arrayWithObjects({NSNumber::numberWithDouble(p.x).get(), NSNumber::numberWithDouble(p.y).get()});
}

double numberAt(const NSArray* array, NSUInteger i) {
  return i < array->count() ? lp::doubleValue(array->objectAtIndex(i)) : 0.0;
}

}  // namespace

PortType portTypeForInput(const InputInfo& input) {
  switch (input.type) {
    case InputType::Event:
    case InputType::Bool:
      return PortType::Boolean;
    case InputType::Long:
      return (longIsMenu(input) || !longGoesNegative(input)) ? PortType::Index : PortType::Number;
    case InputType::Float:
      return PortType::Number;
    case InputType::Point2D:
      return PortType::Structure;
    case InputType::Color:
      return PortType::Color;
    case InputType::Image:
    case InputType::Audio:
    case InputType::AudioFFT:
    case InputType::Cube:
      return PortType::Image;
  }
  return PortType::Number;
}

Ref<NSDictionary> attributesForInput(const InputInfo& input, Ref<NSObject>* initialValue) {
  const PortType type = portTypeForInput(input);
  auto extra = NSMutableDictionary::create();
  Ref<NSObject> initial;
  switch (input.type) {
    case InputType::Event:
      initial = Ref<NSObject>(kCFBooleanFalse);
      break;
    case InputType::Bool:
    case InputType::Float:
      initial = numberObject(input.defaultValue, type);
      break;
    case InputType::Long:
      if (longIsMenu(input)) {
        auto items = NSMutableArray::create();
        for (std::size_t i = 0; i < input.values.size(); ++i) {
          items->addObject(
              NSString::create(i < input.labels.size() ? input.labels[i] : std::to_string(input.values[i])));
        }
        extra->setObject(items->copy(), QCPortAttributeMenuItemsKey);
        const auto at = std::find(input.values.begin(), input.values.end(), input.defaultValue.toInt());
        initial = NSNumber::numberWithLongLong(at == input.values.end() ? 0 : at - input.values.begin());
        extra->setObject(NSNumber::numberWithInt(0), QCPortAttributeMinimumValueKey);
        extra->setObject(NSNumber::numberWithLongLong(static_cast<long long>(input.values.size()) - 1),
                         QCPortAttributeMaximumValueKey);
      } else {
        initial = numberObject(input.defaultValue, type);
      }
      break;
    case InputType::Point2D:
      initial = pointObject(input.defaultValue.toVec2());
      break;
    case InputType::Color: {
      const lp::shaders::Vec4 c = input.defaultValue.toVec4();
      initial = makeColor(Rgba{c.x, c.y, c.z, c.w});
      break;
    }
    case InputType::Image:
    case InputType::Audio:
    case InputType::AudioFFT:
    case InputType::Cube:
      break;
  }
  if ((input.type == InputType::Float || input.type == InputType::Long) && !longIsMenu(input)) {
    if (input.minValue.isScalar()) extra->setObject(numberObject(input.minValue, type), QCPortAttributeMinimumValueKey);
    if (input.maxValue.isScalar()) extra->setObject(numberObject(input.maxValue, type), QCPortAttributeMaximumValueKey);
  }
  if (input.type == InputType::Point2D) {
    // A point's range, corner by corner, when the header gives one.
    if (input.minValue.kind() == ShaderValue::Kind::Vec2) {
      extra->setObject(pointObject(input.minValue.toVec2()), QCPortAttributeMinimumValueKey);
    }
    if (input.maxValue.kind() == ShaderValue::Kind::Vec2) {
      extra->setObject(pointObject(input.maxValue.toVec2()), QCPortAttributeMaximumValueKey);
    }
  }
  if (initial) extra->setObject(initial, QCPortAttributeDefaultValueKey);
  if (initialValue) *initialValue = initial;
  return portAttributes(input.label.empty() ? input.name : input.label, type, extra);
}

ShaderValue shaderValueForInput(const InputInfo& input, const NSObject* value) {
  switch (input.type) {
    case InputType::Event:
    case InputType::Bool:
      return ShaderValue(lp::boolValue(value));
    case InputType::Long: {
      if (longIsMenu(input)) {
        // Compared as doubles first: the value may be NaN or beyond any
        // integer.
        const double at = std::round(lp::doubleValue(value));
        const double last = static_cast<double>(input.values.size() - 1);
        const std::size_t i = at > 0 ? static_cast<std::size_t>(std::min(at, last)) : 0;
        return ShaderValue(input.values[i]);
      }
      const double d = lp::doubleValue(value);
      if (std::isnan(d)) return ShaderValue(0);
      return ShaderValue(static_cast<int>(std::clamp(std::round(d), -2147483648.0, 2147483647.0)));
    }
    case InputType::Float:
      return ShaderValue(lp::doubleValue(value));
    case InputType::Point2D: {
      if (const auto* point = lp::as<NSValue>(value)) {
        return ShaderValue(
            lp::shaders::Vec2{static_cast<float>(point->pointValue().x), static_cast<float>(point->pointValue().y)});
      }
      if (const auto* array = lp::as<NSArray>(value)) {
        return ShaderValue(
            lp::shaders::Vec2{static_cast<float>(numberAt(array, 0)), static_cast<float>(numberAt(array, 1))});
      }
      if (const auto* dict = lp::as<NSDictionary>(value)) {
        return ShaderValue(lp::shaders::Vec2{static_cast<float>(lp::doubleValue(dict->objectForKey("x"))),
                                             static_cast<float>(lp::doubleValue(dict->objectForKey("y")))});
      }
      return ShaderValue(lp::shaders::Vec2{});
    }
    case InputType::Color: {
      const Rgba c = colorComponents(value).value_or(Rgba{0, 0, 0, 1});
      return ShaderValue(lp::shaders::Vec4{static_cast<float>(c.red), static_cast<float>(c.green),
                                           static_cast<float>(c.blue), static_cast<float>(c.alpha)});
    }
    case InputType::Image:
    case InputType::Audio:
    case InputType::AudioFFT:
    case InputType::Cube:
      return ShaderValue();
  }
  return ShaderValue();
}

std::string shaderSourceSetting(const NSDictionary* entry, CompositionBuilder& builder, std::string* path) {
  if (NSString* source = CompositionBuilder::stringSetting(entry, "source")) return source->str();
  NSString* file = CompositionBuilder::stringSetting(entry, "path");
  if (!file) raiseCompositionException("the patch needs a \"source\" or a \"path\"");
  const std::string resolved = builder.resolvePath(file);
  Ref<NSData> data = NSData::dataWithContentsOfFile(resolved);
  if (!data) raiseCompositionException("the file \"" + resolved + "\" cannot be read");
  if (path) *path = resolved;
  return std::string(data->view());
}

}  // namespace lp::composer
