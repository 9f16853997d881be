// The interface file from outside: a property list that becomes the main
// menu and the object the player creates.
#include <cstddef>
#include <cstdint>

#include "platform/appkit/app/interface_file.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  lp::AutoreleaseScope scope;
  Ref<NSObject> plist = NSPropertyListSerialization::propertyListFromData(NSData::dataWithBytes(bytes, size),
                                                                          NSPropertyListImmutable, nullptr, nullptr);
  (void)lp::buildInterface(lp::as<NSDictionary>(plist.get()));
  return 0;
}
