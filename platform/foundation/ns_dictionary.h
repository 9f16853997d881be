// NSDictionary and NSMutableDictionary: key-value collections that enumerate
// in insertion order. Keys compare with isEqual and hash with hash; a key and
// its value each hold one reference. Replacing the value of an existing key
// keeps the key's place in the order.
//
// objectForKey(const char*) looks up a string key without making a string,
// for the constant keys that every frame uses. A mutable dictionary takes a
// new generation (collection_generation.h) at every change of its entries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_string.h"

class NSDictionary : public NSObject {
  LP_OBJC_CLASS(NSDictionary)
 public:
  struct Entry {
    Ref<NSObject> key;
    Ref<NSObject> value;
    NSUInteger hash;
  };

  static Ref<NSDictionary> dictionary() { return makeRef<NSDictionary>(); }
  // Pairs of (key, value); a later pair with an equal key replaces an earlier one.
  static Ref<NSDictionary> dictionaryWithPairs(std::initializer_list<std::pair<NSObject*, NSObject*>> pairs);
  // A new immutable dictionary with the entries of another (empty for nil).
  static Ref<NSDictionary> dictionaryWithDictionary(const NSDictionary* other);

  NSDictionary() = default;

  NSUInteger count() const { return entries_.size(); }
  NSObject* objectForKey(const NSObject* key) const;
  NSObject* objectForKey(std::string_view key) const;
  NSObject* objectForKey(const char* key) const { return objectForKey(std::string_view(key)); }
  // Key-value coding for string keys: the same as objectForKey.
  NSObject* valueForKey(const NSString* key) const { return objectForKey(key); }
  NSObject* valueForKey(std::string_view key) const { return objectForKey(key); }

  Ref<NSArray> allKeys() const;
  Ref<NSArray> allValues() const;

  virtual Ref<NSDictionary> copy() const;
  Ref<class NSMutableDictionary> mutableCopy() const;

  // Enumerates entries in insertion order: for (const auto& e : *dict).
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  BOOL isEqual(const NSObject* other) const override;
  BOOL isEqualToDictionary(const NSDictionary* other) const;
  NSUInteger hash() const override { return entries_.size(); }
  std::string descriptionString() const override;

 protected:
  std::ptrdiff_t find(const NSObject* key, NSUInteger hash) const;
  std::ptrdiff_t findString(std::string_view key, NSUInteger hash) const;
  void set(NSObject* key, NSObject* value);
  void remove(const NSObject* key);
  void rebuildIndex();

  std::vector<Entry> entries_;
  // Open-addressed positions into entries_, kept once the dictionary is
  // large enough that a linear scan stops being the fastest lookup.
  std::vector<std::int32_t> index_;
};

class NSMutableDictionary : public NSDictionary {
  LP_OBJC_CLASS(NSMutableDictionary)
 public:
  static Ref<NSMutableDictionary> create() { return makeRef<NSMutableDictionary>(); }
  static Ref<NSMutableDictionary> dictionaryWithDictionary(const NSDictionary* other);

  NSMutableDictionary() = default;

  // Changes whenever the entries do (see collection_generation.h).
  std::uint64_t generation() const { return generation_; }

  // Dispatches through the runtime, so that a caller may resolve it once.
  // A nil value raises NSInvalidArgumentException, as on the platform.
  void setObject(NSObject* value, NSObject* key);
  void setObject(NSObject* value, std::string_view key);
  // nil removes the key.
  void setValue(NSObject* value, NSObject* key);
  void setValue(NSObject* value, std::string_view key);
  void removeObjectForKey(const NSObject* key);
  void removeObjectForKey(std::string_view key);
  void removeAllObjects();
  void addEntriesFromDictionary(const NSDictionary* other);

  Ref<NSDictionary> copy() const override;

 private:
  void setObjectImpl(NSObject* value, NSObject* key);
  void changed() { generation_ = lp::nextCollectionGeneration(); }

  std::uint64_t generation_ = lp::nextCollectionGeneration();
};
