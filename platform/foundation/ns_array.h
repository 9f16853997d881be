// NSArray and NSMutableArray: ordered collections holding one reference to
// each element. An index beyond the end raises NSRangeException, as on the
// platform. addObject: is registered in the runtime so that a caller can
// resolve it once and call it directly. A mutable array takes a new
// generation (collection_generation.h) at every change of its elements.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/foundation/collection_generation.h"
#include "platform/foundation/ns_range.h"
#include "platform/runtime/ns_object.h"

class NSArray : public NSObject {
  LP_OBJC_CLASS(NSArray)
 public:
  static Ref<NSArray> array() { return makeRef<NSArray>(); }
  static Ref<NSArray> arrayWithObjects(std::initializer_list<NSObject*> objects);
  static Ref<NSArray> arrayWithVector(std::vector<Ref<NSObject>> objects);

  NSArray() = default;
  explicit NSArray(std::vector<Ref<NSObject>> objects) : items_(std::move(objects)) {}

  NSUInteger count() const { return items_.size(); }
  NSObject* objectAtIndex(NSUInteger index) const;
  NSObject* firstObject() const { return items_.empty() ? nullptr : items_.front().get(); }
  NSObject* lastObject() const { return items_.empty() ? nullptr : items_.back().get(); }
  BOOL containsObject(const NSObject* obj) const;  // by isEqual
  static constexpr NSUInteger NSNotFound = static_cast<NSUInteger>(-1) >> 1;
  NSUInteger indexOfObject(const NSObject* obj) const;

  // An immutable array with the same elements: this array itself when it is
  // immutable, a snapshot when it is mutable.
  virtual Ref<NSArray> copy() const;
  Ref<class NSMutableArray> mutableCopy() const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<Ref<NSObject>>& items() const { return items_; }

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override { return items_.size(); }
  std::string descriptionString() const override;

 protected:
  std::vector<Ref<NSObject>> items_;
};

class NSMutableArray : public NSArray {
  LP_OBJC_CLASS(NSMutableArray)
 public:
  static Ref<NSMutableArray> create() { return makeRef<NSMutableArray>(); }
  static Ref<NSMutableArray> arrayWithCapacity(NSUInteger capacity);

  NSMutableArray() = default;
  explicit NSMutableArray(std::vector<Ref<NSObject>> objects) : NSArray(std::move(objects)) {}

  // Changes whenever the elements do (see collection_generation.h).
  std::uint64_t generation() const { return generation_; }

  // Dispatches through the runtime (a replacement takes effect).
  void addObject(NSObject* obj);
  void insertObject(NSObject* obj, NSUInteger index);
  void removeObjectAtIndex(NSUInteger index);
  // The later elements move once, however long the range.
  void removeObjectsInRange(NSRange range);
  void removeLastObject();
  void removeAllObjects() {
    items_.clear();
    changed();
  }
  void replaceObjectAtIndex(NSUInteger index, NSObject* obj);
  void reserve(NSUInteger capacity) { items_.reserve(capacity); }

  Ref<NSArray> copy() const override;

 private:
  void addObjectImpl(NSObject* obj);
  void changed() { generation_ = lp::nextCollectionGeneration(); }

  std::uint64_t generation_ = lp::nextCollectionGeneration();
};
