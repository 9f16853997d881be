#include "platform/foundation/value_conversions.h"

namespace lp {

BOOL boolValue(const NSObject* value) {
  if (auto* n = dynamic_cast<const NSNumber*>(value)) return n->boolValue();
  if (auto* s = dynamic_cast<const NSString*>(value)) return s->boolValue();
  return NO;
}

int intValue(const NSObject* value) {
  if (auto* n = dynamic_cast<const NSNumber*>(value)) return n->intValue();
  if (auto* s = dynamic_cast<const NSString*>(value)) return s->intValue();
  return 0;
}

NSInteger integerValue(const NSObject* value) {
  if (auto* n = dynamic_cast<const NSNumber*>(value)) return n->integerValue();
  if (auto* s = dynamic_cast<const NSString*>(value)) return s->integerValue();
  return 0;
}

float floatValue(const NSObject* value) {
  if (auto* n = dynamic_cast<const NSNumber*>(value)) return n->floatValue();
  if (auto* s = dynamic_cast<const NSString*>(value)) return s->floatValue();
  return 0.0f;
}

double doubleValue(const NSObject* value) {
  if (auto* n = dynamic_cast<const NSNumber*>(value)) return n->doubleValue();
  if (auto* s = dynamic_cast<const NSString*>(value)) return s->doubleValue();
  return 0.0;
}

NSUInteger stringLength(const NSObject* value) {
  auto* s = dynamic_cast<const NSString*>(value);
  return s ? s->length() : 0;
}

}  // namespace lp
