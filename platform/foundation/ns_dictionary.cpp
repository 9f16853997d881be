#include "platform/foundation/ns_dictionary.h"

#include "platform/foundation/ns_exception.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSDictionary, NSObject)
LP_DEFINE_CLASS(NSMutableDictionary, NSDictionary, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "setObject:forKey:", lp::rt::impOf<&NSMutableDictionary::setObjectImpl>(), "v@:@@");
})

namespace {
// Up to this many entries a linear scan over cached hashes beats an index.
constexpr std::size_t kLinearLimit = 12;
}  // namespace

Ref<NSDictionary> NSDictionary::dictionaryWithPairs(std::initializer_list<std::pair<NSObject*, NSObject*>> pairs) {
  auto d = makeRef<NSDictionary>();
  for (auto& [k, v] : pairs) {
    if (k && v) d->set(k, v);
  }
  return d;
}

Ref<NSDictionary> NSDictionary::dictionaryWithDictionary(const NSDictionary* other) {
  auto d = makeRef<NSDictionary>();
  if (other) {
    d->entries_ = other->entries_;
    d->index_ = other->index_;
  }
  return d;
}

std::ptrdiff_t NSDictionary::find(const NSObject* key, NSUInteger hash) const {
  if (!key) return -1;
  if (index_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.hash == hash && (e.key.get() == key || key->isEqual(e.key.get()))) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::int32_t at = index_[slot];
    if (at < 0) return -1;
    const Entry& e = entries_[static_cast<std::size_t>(at)];
    if (e.hash == hash && (e.key.get() == key || key->isEqual(e.key.get()))) return at;
  }
}

std::ptrdiff_t NSDictionary::findString(std::string_view key, NSUInteger hash) const {
  auto matches = [&](const Entry& e) {
    if (e.hash != hash) return false;
    auto* s = dynamic_cast<const NSString*>(e.key.get());
    return s && s->view() == key;
  };
  if (index_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (matches(entries_[i])) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::int32_t at = index_[slot];
    if (at < 0) return -1;
    if (matches(entries_[static_cast<std::size_t>(at)])) return at;
  }
}

void NSDictionary::rebuildIndex() {
  if (entries_.size() <= kLinearLimit) {
    index_.clear();
    return;
  }
  std::size_t capacity = 32;
  while (capacity < entries_.size() * 2) capacity *= 2;
  index_.assign(capacity, -1);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = entries_[i].hash & mask;
    while (index_[slot] >= 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::int32_t>(i);
  }
}

void NSDictionary::set(NSObject* key, NSObject* value) {
  const NSUInteger h = key->hash();
  const std::ptrdiff_t at = find(key, h);
  if (at >= 0) {
    entries_[static_cast<std::size_t>(at)].value = value;
    return;
  }
  entries_.push_back(Entry{Ref<NSObject>(key), Ref<NSObject>(value), h});
  if (entries_.size() > kLinearLimit) {
    if (index_.empty() || entries_.size() * 2 > index_.size()) {
      rebuildIndex();
    } else {
      const std::size_t mask = index_.size() - 1;
      std::size_t slot = h & mask;
      while (index_[slot] >= 0) slot = (slot + 1) & mask;
      index_[slot] = static_cast<std::int32_t>(entries_.size() - 1);
    }
  }
}

void NSDictionary::remove(const NSObject* key) {
  if (!key) return;
  const std::ptrdiff_t at = find(key, key->hash());
  if (at < 0) return;
  entries_.erase(entries_.begin() + at);
  if (!index_.empty()) rebuildIndex();
}

NSObject* NSDictionary::objectForKey(const NSObject* key) const {
  if (!key) return nullptr;
  const std::ptrdiff_t at = find(key, key->hash());
  return at < 0 ? nullptr : entries_[static_cast<std::size_t>(at)].value.get();
}

NSObject* NSDictionary::objectForKey(std::string_view key) const {
  const std::ptrdiff_t at = findString(key, NSString::hashOf(key));
  return at < 0 ? nullptr : entries_[static_cast<std::size_t>(at)].value.get();
}

Ref<NSArray> NSDictionary::allKeys() const {
  std::vector<Ref<NSObject>> keys;
  keys.reserve(entries_.size());
  for (const Entry& e : entries_) keys.push_back(e.key);
  return NSArray::arrayWithVector(std::move(keys));
}

Ref<NSArray> NSDictionary::allValues() const {
  std::vector<Ref<NSObject>> values;
  values.reserve(entries_.size());
  for (const Entry& e : entries_) values.push_back(e.value);
  return NSArray::arrayWithVector(std::move(values));
}

Ref<NSDictionary> NSDictionary::copy() const { return Ref<NSDictionary>(const_cast<NSDictionary*>(this)); }

Ref<NSMutableDictionary> NSDictionary::mutableCopy() const {
  return NSMutableDictionary::dictionaryWithDictionary(this);
}

BOOL NSDictionary::isEqualToDictionary(const NSDictionary* o) const {
  if (!o) return NO;
  if (o == this) return YES;
  if (o->entries_.size() != entries_.size()) return NO;
  for (const Entry& e : entries_) {
    NSObject* theirs = o->objectForKey(e.key.get());
    if (!theirs || !e.value->isEqual(theirs)) return NO;
  }
  return YES;
}

BOOL NSDictionary::isEqual(const NSObject* other) const {
  return isEqualToDictionary(dynamic_cast<const NSDictionary*>(other));
}

std::string NSDictionary::descriptionString() const {
  std::string s = "{";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    s += i ? "; " : "";
    s += entries_[i].key->descriptionString() + " = " + entries_[i].value->descriptionString();
  }
  return s + "}";
}

Ref<NSMutableDictionary> NSMutableDictionary::dictionaryWithDictionary(const NSDictionary* other) {
  auto d = create();
  if (other) d->addEntriesFromDictionary(other);
  return d;
}

void NSMutableDictionary::setObject(NSObject* value, NSObject* key) {
  lp::rt::msgSend<void>(this, LP_SEL("setObject:forKey:"), value, key);
}

void NSMutableDictionary::setObjectImpl(NSObject* value, NSObject* key) {
  if (!value || !key) NSException::raise("NSInvalidArgumentException", "setObject:forKey: with nil");
  set(key, value);
  changed();
}

void NSMutableDictionary::setObject(NSObject* value, std::string_view key) {
  if (!value) NSException::raise("NSInvalidArgumentException", "setObject:forKey: with nil");
  const std::ptrdiff_t at = findString(key, NSString::hashOf(key));
  if (at >= 0) {
    entries_[static_cast<std::size_t>(at)].value = value;
    changed();
    return;
  }
  setObject(value, NSString::create(key).get());
}

void NSMutableDictionary::setValue(NSObject* value, NSObject* key) {
  if (!key) return;
  if (value) {
    setObject(value, key);
  } else {
    removeObjectForKey(key);
  }
}

void NSMutableDictionary::setValue(NSObject* value, std::string_view key) {
  if (value) {
    setObject(value, key);
  } else {
    removeObjectForKey(key);
  }
}

void NSMutableDictionary::removeObjectForKey(const NSObject* key) {
  remove(key);
  changed();
}

void NSMutableDictionary::removeObjectForKey(std::string_view key) {
  const std::ptrdiff_t at = findString(key, NSString::hashOf(key));
  if (at < 0) return;
  entries_.erase(entries_.begin() + at);
  if (!index_.empty()) rebuildIndex();
  changed();
}

void NSMutableDictionary::removeAllObjects() {
  entries_.clear();
  index_.clear();
  changed();
}

void NSMutableDictionary::addEntriesFromDictionary(const NSDictionary* other) {
  if (!other) return;
  for (const Entry& e : *other) set(e.key.get(), e.value.get());
  changed();
}

Ref<NSDictionary> NSMutableDictionary::copy() const { return NSDictionary::dictionaryWithDictionary(this); }
