#include "platform/composer/port_type.h"

#include <cmath>
#include <string>

#include "platform/composer/appkit_values.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/shaders/ascii_text.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

struct TypeNames {
  PortType type;
  const char* name;
};
constexpr TypeNames kTypeNames[] = {
    {PortType::Boolean, "boolean"},     {PortType::Index, "index"}, {PortType::Number, "number"},
    {PortType::String, "string"},       {PortType::Color, "color"}, {PortType::Image, "image"},
    {PortType::Structure, "structure"},
};

// An index from a double: the nearest whole number, never negative, and
// NaN as 0, so that no conversion has undefined behaviour.
long long indexFromDouble(double d) {
  if (!(d > 0.0)) return 0;
  if (d >= 9.0e18) return 9000000000000000000LL;
  return static_cast<long long>(std::llround(d));
}

}  // namespace

NSString* portTypeConstant(PortType type) {
  switch (type) {
    case PortType::Boolean:
      return QCPortTypeBoolean;
    case PortType::Index:
      return QCPortTypeIndex;
    case PortType::Number:
      return QCPortTypeNumber;
    case PortType::String:
      return QCPortTypeString;
    case PortType::Color:
      return QCPortTypeColor;
    case PortType::Image:
      return QCPortTypeImage;
    case PortType::Structure:
      return QCPortTypeStructure;
  }
  return QCPortTypeStructure;
}

std::optional<PortType> portTypeFromConstant(const NSObject* constant) {
  const auto* text = lp::as<NSString>(constant);
  if (!text) return std::nullopt;
  for (const auto& entry : kTypeNames) {
    if (portTypeConstant(entry.type)->isEqualToString(text)) return entry.type;
  }
  return std::nullopt;
}

std::optional<PortType> portTypeFromName(std::string_view name) {
  for (const auto& entry : kTypeNames) {
    if (lp::shaders::equalsIgnoringCase(name, entry.name) || portTypeConstant(entry.type)->isEqualToString(name)) {
      return entry.type;
    }
  }
  return std::nullopt;
}

const char* portTypeName(PortType type) {
  for (const auto& entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  return "structure";
}

Ref<NSObject> zeroPortValue(PortType type) {
  switch (type) {
    case PortType::Boolean:
      return Ref<NSObject>(kCFBooleanFalse);
    case PortType::Index:
      return NSNumber::numberWithLongLong(0);
    case PortType::Number:
      return NSNumber::numberWithDouble(0.0);
    case PortType::String:
      return Ref<NSObject>(LP_STR(""));
    case PortType::Color:
      return makeColor(Rgba{0.0, 0.0, 0.0, 1.0});
    case PortType::Image:
    case PortType::Structure:
      return nullptr;
  }
  return nullptr;
}

Ref<NSObject> coercePortValue(PortType type, NSObject* value) {
  if (!value) return zeroPortValue(type);
  const auto* number = lp::as<NSNumber>(value);
  const auto* text = lp::as<NSString>(value);
  switch (type) {
    case PortType::Boolean:
      if (number && number->isBoolean()) return Ref<NSObject>(value);
      if (number || text) return Ref<NSObject>(lp::boolValue(value) ? kCFBooleanTrue : kCFBooleanFalse);
      return nullptr;
    case PortType::Index: {
      if (number && (number->kind() == NSNumber::Kind::Integer || number->kind() == NSNumber::Kind::Unsigned) &&
          number->longLongValue() >= 0) {
        return Ref<NSObject>(value);
      }
      if (number || text) return NSNumber::numberWithLongLong(indexFromDouble(lp::doubleValue(value)));
      return nullptr;
    }
    case PortType::Number:
      if (number && !number->isBoolean()) return Ref<NSObject>(value);
      if (number || text) return NSNumber::numberWithDouble(lp::doubleValue(value));
      return nullptr;
    case PortType::String:
      if (text) return Ref<NSObject>(value);
      if (number) return NSString::create(number->descriptionString());
      return nullptr;
    case PortType::Color:
      return colorFromValue(value);
    case PortType::Image:
      return imageFromValue(value);
    case PortType::Structure:
      if (lp::as<NSDictionary>(value) || lp::as<NSArray>(value)) return Ref<NSObject>(value);
      return nullptr;
  }
  return nullptr;
}

}  // namespace lp::composer
