#include "package/stub_reader.h"

#include <vector>

#include "package/stub_keystream.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace lp::stub {

Ref<NSString> stubPath() { return NSBundle::mainBundle()->pathForResource(".stub", "qtz"); }

StubContents readStub(const NSString* path, lp::framework::CompositionWithDataIMP builder, Class compositionClass) {
  Ref<NSData> stored = NSData::dataWithContentsOfFile(path);
  // The scratch buffer is exactly as long as the file; its bytes become the
  // unscrambled data without a further copy.
  std::vector<std::uint8_t> scratch;
  if (stored) scratch = stored->vector();
  stored = nullptr;
  applyStubKeystream(scratch.data(), static_cast<std::uint32_t>(scratch.size()));
  Ref<NSData> data = NSData::dataWithVector(std::move(scratch));

  StubContents contents;
  if (builder) {
    contents.composition = builder(compositionClass, sel_registerName(lp::framework::kCompositionWithData), data);
  }
  Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
  contents.options = lp::as<NSDictionary>(plist.get());
  return contents;
}

}  // namespace lp::stub
