// What a player left in its defaults file, for the tests that have the
// composition write what it saw into a preference.
#pragma once

#include <filesystem>
#include <string>

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"

namespace lp::test {

// The string preference `key` of the application `identifier` under the
// configuration folder `configHome`; nothing when it or the file is absent.
inline std::string savedPreference(const std::filesystem::path& configHome, const std::string& identifier,
                                   const char* key) {
  const Ref<NSData> data =
      NSData::dataWithContentsOfFile(NSString::create((configHome / (identifier + ".plist")).string()));
  if (!data) return {};
  const Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
  const auto* prefs = lp::as<NSDictionary>(plist.get());
  const auto* value = prefs ? lp::as<NSString>(prefs->objectForKey(key)) : nullptr;
  return value ? value->str() : std::string();
}

}  // namespace lp::test
