#include "platform/composer/qc_port.h"

#include <limits>

#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

using lp::composer::PortType;

namespace {
NSUInteger indexValueImp(id self, SEL) {
  const NSObject* value = static_cast<QCPort*>(self)->value();
  // Rounded, with NaN and negatives as 0 and huge values saturated: the
  // value may come straight from a composition file.
  const double d = lp::doubleValue(value) + 0.5;
  if (!(d >= 1.0)) return 0;
  if (d >= 1.8e19) return std::numeric_limits<NSUInteger>::max();
  return static_cast<NSUInteger>(d);
}
}  // namespace

LP_DEFINE_CLASS(QCPort, NSObject,
                [](Class cls) { lp::rt::addInstanceMethod(cls, "indexValue", lp::rt::impOf<&indexValueImp>(), "Q@:"); })

QCPort::QCPort(QCPatch* patch, Ref<NSString> key, PortType type, Ref<NSDictionary> attributes, bool isInput)
    : patch_(patch),
      key_(std::move(key)),
      type_(type),
      attributes_(std::move(attributes)),
      isInput_(isInput),
      value_(lp::composer::zeroPortValue(type)) {}

bool QCPort::setValue(NSObject* value) {
  Ref<NSObject> converted = lp::composer::coercePortValue(type_, value);
  if (value && !converted) return false;
  // A value set anew counts as new even when it is the same object (true
  // set twice fires an event input twice).
  value_ = std::move(converted);
  ++generation_;
  return true;
}

void QCPort::store(Ref<NSObject> value) {
  if (value.get() == value_.get()) return;
  value_ = std::move(value);
  ++generation_;
}

NSUInteger QCPort::indexValue() const { return lp::rt::msgSend<NSUInteger>(this, LP_SEL("indexValue")); }

double QCPort::doubleValue() const { return lp::doubleValue(value_.get()); }

bool QCPort::booleanValue() const { return lp::boolValue(value_.get()); }

void QCPort::pull() {
  if (!source_ || source_->generation_ == pulledGeneration_) return;
  pulledGeneration_ = source_->generation_;
  if (source_->type_ == type_) {
    store(Ref<NSObject>(source_->value_.get()));
  } else {
    // A value that does not convert (a string into a colour) leaves the
    // input as it was.
    Ref<NSObject> converted = lp::composer::coercePortValue(type_, source_->value_.get());
    if (converted || !source_->value_) store(std::move(converted));
  }
}
