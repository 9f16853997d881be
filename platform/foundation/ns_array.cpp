#include "platform/foundation/ns_array.h"

#include "platform/foundation/ns_exception.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSArray, NSObject)
LP_DEFINE_CLASS(NSMutableArray, NSArray, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "addObject:", lp::rt::impOf<&NSMutableArray::addObjectImpl>(), "v@:@");
})

namespace {
[[noreturn]] void outOfRange(NSUInteger index, NSUInteger count) {
  NSException::raise("NSRangeException",
                     "index " + std::to_string(index) + " beyond bounds [0 .. " + std::to_string(count) + ")");
}
}  // namespace

Ref<NSArray> NSArray::arrayWithObjects(std::initializer_list<NSObject*> objects) {
  std::vector<Ref<NSObject>> items;
  items.reserve(objects.size());
  for (NSObject* o : objects) {
    if (o) items.emplace_back(o);
  }
  return makeRef<NSArray>(std::move(items));
}

Ref<NSArray> NSArray::arrayWithVector(std::vector<Ref<NSObject>> objects) {
  return makeRef<NSArray>(std::move(objects));
}

NSObject* NSArray::objectAtIndex(NSUInteger index) const {
  if (index >= items_.size()) outOfRange(index, items_.size());
  return items_[index].get();
}

BOOL NSArray::containsObject(const NSObject* obj) const { return indexOfObject(obj) != NSNotFound; }

NSUInteger NSArray::indexOfObject(const NSObject* obj) const {
  if (!obj) return NSNotFound;
  for (NSUInteger i = 0; i < items_.size(); ++i) {
    if (obj->isEqual(items_[i].get())) return i;
  }
  return NSNotFound;
}

Ref<NSArray> NSArray::copy() const { return Ref<NSArray>(const_cast<NSArray*>(this)); }

Ref<NSMutableArray> NSArray::mutableCopy() const { return makeRef<NSMutableArray>(items_); }

BOOL NSArray::isEqual(const NSObject* other) const {
  auto* o = dynamic_cast<const NSArray*>(other);
  if (!o) return NO;
  if (o == this) return YES;
  if (o->items_.size() != items_.size()) return NO;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i]->isEqual(o->items_[i].get())) return NO;
  }
  return YES;
}

std::string NSArray::descriptionString() const {
  std::string s = "(";
  for (std::size_t i = 0; i < items_.size(); ++i) {
    s += i ? ", " : "";
    s += items_[i]->descriptionString();
  }
  return s + ")";
}

Ref<NSMutableArray> NSMutableArray::arrayWithCapacity(NSUInteger capacity) {
  auto a = create();
  a->items_.reserve(capacity);
  return a;
}

void NSMutableArray::addObject(NSObject* obj) { lp::rt::msgSend<void>(this, LP_SEL("addObject:"), obj); }

void NSMutableArray::addObjectImpl(NSObject* obj) {
  if (!obj) NSException::raise("NSInvalidArgumentException", "addObject: with nil");
  items_.emplace_back(obj);
  changed();
}

void NSMutableArray::insertObject(NSObject* obj, NSUInteger index) {
  if (!obj) NSException::raise("NSInvalidArgumentException", "insertObject:atIndex: with nil");
  if (index > items_.size()) outOfRange(index, items_.size());
  items_.emplace(items_.begin() + static_cast<std::ptrdiff_t>(index), obj);
  changed();
}

void NSMutableArray::removeObjectAtIndex(NSUInteger index) {
  if (index >= items_.size()) outOfRange(index, items_.size());
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  changed();
}

void NSMutableArray::removeObjectsInRange(NSRange range) {
  if (range.location > items_.size() || range.length > items_.size() - range.location) {
    outOfRange(range.location > items_.size() ? range.location : items_.size(), items_.size());
  }
  const auto first = items_.begin() + static_cast<std::ptrdiff_t>(range.location);
  items_.erase(first, first + static_cast<std::ptrdiff_t>(range.length));
  changed();
}

void NSMutableArray::removeLastObject() {
  if (!items_.empty()) items_.pop_back();
  changed();
}

void NSMutableArray::replaceObjectAtIndex(NSUInteger index, NSObject* obj) {
  if (!obj) NSException::raise("NSInvalidArgumentException", "replaceObjectAtIndex:withObject: with nil");
  if (index >= items_.size()) outOfRange(index, items_.size());
  items_[index] = obj;
  changed();
}

Ref<NSArray> NSMutableArray::copy() const { return makeRef<NSArray>(items_); }
