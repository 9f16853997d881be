// The platform's conversions of a value of any kind, as the player reads its
// options and the composition's outputs: nil (an absent entry) reads as
// false, 0 or an empty string, and a value of an unsuitable kind (a
// dictionary asked for boolValue) reads the same way instead of failing.
// Numbers and strings convert as NSNumber and NSString convert them.
#pragma once

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_string.h"

namespace lp {

BOOL boolValue(const NSObject* value);
int intValue(const NSObject* value);
NSInteger integerValue(const NSObject* value);
float floatValue(const NSObject* value);
double doubleValue(const NSObject* value);
// A string's UTF-16 length; 0 for anything that is not a string.
NSUInteger stringLength(const NSObject* value);

// The value as the given class, or nullptr when it is nil or of another kind.
template <class T>
T* as(NSObject* value) {
  return dynamic_cast<T*>(value);
}
template <class T>
const T* as(const NSObject* value) {
  return dynamic_cast<const T*>(value);
}

}  // namespace lp
