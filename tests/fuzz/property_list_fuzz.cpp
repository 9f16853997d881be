// Property lists from outside: the stub, Info.plist files, preferences, the
// interface file. Whatever reads must also write back in both formats, and
// what was written must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Ref<NSData> data = NSData::dataWithBytes(bytes, size);
  for (auto mutability : {NSPropertyListImmutable, NSPropertyListMutableContainersAndLeaves}) {
    Ref<NSString> error;
    Ref<NSObject> plist = NSPropertyListSerialization::propertyListFromData(data, mutability, nullptr, &error);
    if (!plist) continue;
    for (auto format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
      Ref<NSData> written = NSPropertyListSerialization::dataFromPropertyList(plist, format, &error);
      if (!written) continue;  // a value that format cannot hold, refused with a reason
      if (!NSPropertyListSerialization::propertyListFromData(written, NSPropertyListImmutable, nullptr, &error)) {
        std::abort();  // what was written does not read back
      }
    }
  }
  return 0;
}
