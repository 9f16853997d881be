#include "platform/composer/value_snapshot.h"

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

constexpr int kMaxDepth = 512;

bool isMutableCollection(const NSObject* value) {
  return value->isKindOfClass(NSMutableDictionary::classObject()) ||
         value->isKindOfClass(NSMutableArray::classObject());
}

// Whether a collection holds anything mutable, itself included.
bool needsCopy(const NSObject* value, int depth) {
  if (!value || depth > kMaxDepth) return false;
  if (isMutableCollection(value)) return true;
  if (const auto* dict = lp::as<NSDictionary>(value)) {
    for (const auto& entry : *dict) {
      if (needsCopy(entry.value.get(), depth + 1)) return true;
    }
  } else if (const auto* array = lp::as<NSArray>(value)) {
    for (const auto& item : *array) {
      if (needsCopy(item.get(), depth + 1)) return true;
    }
  }
  return false;
}

// Copies every collection below a value that needs copying: one pass.
Ref<NSObject> copyDeep(NSObject* value, int depth) {
  if (!value || depth > kMaxDepth) return Ref<NSObject>(value);
  if (const auto* dict = lp::as<NSDictionary>(value)) {
    auto copy = NSMutableDictionary::create();
    for (const auto& entry : *dict) copy->setObject(copyDeep(entry.value.get(), depth + 1), entry.key.get());
    return copy->copy();
  }
  if (const auto* array = lp::as<NSArray>(value)) {
    auto copy = NSMutableArray::arrayWithCapacity(array->count());
    for (const auto& item : *array) copy->addObject(copyDeep(item.get(), depth + 1));
    return copy->copy();
  }
  return Ref<NSObject>(value);
}

}  // namespace

Ref<NSObject> snapshotValue(NSObject* value) {
  if (!needsCopy(value, 0)) return Ref<NSObject>(value);
  return copyDeep(value, 0);
}

}  // namespace lp::composer
