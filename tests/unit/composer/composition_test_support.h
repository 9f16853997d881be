// Small builders for composition dictionaries in tests, so that a test
// shows the structure it feeds the framework instead of XML.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_string.h"

namespace lp::composer::testing {

inline Ref<NSObject> str(std::string_view s) { return NSString::create(s); }
inline Ref<NSObject> num(double d) { return NSNumber::numberWithDouble(d); }
inline Ref<NSObject> integer(long long i) { return NSNumber::numberWithLongLong(i); }

inline Ref<NSObject> dict(std::initializer_list<std::pair<const char*, Ref<NSObject>>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [key, value] : pairs) d->setObject(value.get(), std::string_view(key));
  return d->copy();
}

inline Ref<NSObject> array(std::initializer_list<Ref<NSObject>> items) {
  auto a = NSMutableArray::create();
  for (const auto& item : items) a->addObject(item.get());
  return a->copy();
}

// A connection "from" -> "to".
inline Ref<NSObject> wire(std::string_view from, std::string_view to) {
  return dict({{"from", str(from)}, {"to", str(to)}});
}

// A composition file's top level around a root patch.
inline Ref<NSObject> compositionFile(Ref<NSObject> rootPatch, Ref<NSObject> protocols = nullptr) {
  auto d = NSMutableDictionary::create();
  if (protocols) d->setObject(protocols.get(), std::string_view("protocols"));
  d->setObject(rootPatch.get(), std::string_view("rootPatch"));
  return d->copy();
}

inline Ref<NSData> xmlData(const NSObject* plist) {
  return NSPropertyListSerialization::dataFromPropertyList(plist, NSPropertyListXMLFormat_v1_0, nullptr);
}

inline std::string fixturePath(std::string_view name) {
  const char* source = std::getenv("LUMENPLAY_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/unit/composer/fixtures/" + std::string(name);
}

}  // namespace lp::composer::testing
