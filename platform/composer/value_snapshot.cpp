#include "platform/composer/value_snapshot.h"

#include <algorithm>

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

constexpr int kMaxDepth = 512;

// The newest generation among the mutable collections in a value, itself
// included, down to the depth that copyDeep copies; 0 when there is none,
// so also whether the value needs copying. Every change anywhere inside
// gives the changed collection a generation newer than all before it, so
// for one value that stays the same object this moves exactly when
// something in it changed. Allocates nothing.
std::uint64_t newestGeneration(const NSObject* value, int depth) {
  if (!value || depth > kMaxDepth) return 0;
  std::uint64_t newest = 0;
  if (const auto* dict = lp::as<NSDictionary>(value)) {
    if (const auto* mutableDict = lp::as<NSMutableDictionary>(value)) newest = mutableDict->generation();
    for (const auto& entry : *dict) newest = std::max(newest, newestGeneration(entry.value.get(), depth + 1));
  } else if (const auto* array = lp::as<NSArray>(value)) {
    if (const auto* mutableArray = lp::as<NSMutableArray>(value)) newest = mutableArray->generation();
    for (const auto& item : *array) newest = std::max(newest, newestGeneration(item.get(), depth + 1));
  }
  return newest;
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
  if (newestGeneration(value, 0) == 0) return Ref<NSObject>(value);
  return copyDeep(value, 0);
}

Ref<NSObject> InputSnapshot::take(NSObject* value) {
  const std::uint64_t generation = newestGeneration(value, 0);
  if (generation == 0) {
    // Nothing to copy, and nothing worth holding on to.
    source_ = nullptr;
    snapshot_ = nullptr;
    generation_ = 0;
    return Ref<NSObject>(value);
  }
  if (value != source_.get() || generation != generation_) {
    snapshot_ = copyDeep(value, 0);
    source_ = value;
    generation_ = generation;
  }
  return snapshot_;
}

}  // namespace lp::composer
