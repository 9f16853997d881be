#include "package/stub_reader.h"

#include <vector>

#include "package/stub_keystream.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace lp::stub {

namespace {

struct Source {
  Ref<NSString> path;
  Ref<NSData> bytes;
};

Source& source() {
  static Source s;
  return s;
}

Ref<NSData> unscrambledStub(const NSString* path) {
  Ref<NSData> stored = NSData::dataWithContentsOfFile(path);
  // The scratch buffer is exactly as long as the file; its bytes become the
  // unscrambled data without a further copy.
  std::vector<std::uint8_t> scratch;
  if (stored) scratch = stored->vector();
  stored = nullptr;
  applyStubKeystream(scratch.data(), static_cast<std::uint32_t>(scratch.size()));
  return NSData::dataWithVector(std::move(scratch));
}

}  // namespace

Ref<NSString> stubPath() {
  if (source().path) return source().path;
  return NSBundle::mainBundle()->pathForResource(".stub", "qtz");
}

void playSourceInsteadOfStub(Ref<NSString> path, Ref<NSData> bytes) { source() = {std::move(path), std::move(bytes)}; }

StubContents readStub(const NSString* path, lp::framework::CompositionWithDataIMP builder, Class compositionClass) {
  const Source& playing = source();
  Ref<NSData> data = playing.path && path && playing.path->isEqualToString(path) ? playing.bytes : unscrambledStub(path);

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
