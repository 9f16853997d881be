#include "package/stub_reader.h"

#include <sys/stat.h>
#include <unistd.h>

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

StubContents contentsOf(const NSData* data, lp::framework::CompositionWithDataIMP builder, Class compositionClass) {
  StubContents contents;
  if (builder) {
    contents.composition =
        builder(compositionClass, sel_registerName(lp::framework::kCompositionWithData), const_cast<NSData*>(data));
  }
  Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
  contents.options = lp::as<NSDictionary>(plist.get());
  return contents;
}

}  // namespace

Ref<NSString> stubPath() {
  if (source().path) return source().path;
  return NSBundle::mainBundle()->pathForResource(".stub", "qtz");
}

std::string whyNoStub() {
  NSString* resources = NSBundle::mainBundle()->resourcePath();
  if (!resources) return "the bundle has no Resources folder";
  const std::string path = resources->str() + "/.stub.qtz";
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path + " is a link to " + target + ", which does not exist";
  }
  return path + " is missing";
}

void playSourceInsteadOfStub(Ref<NSString> path, Ref<NSData> bytes) { source() = {std::move(path), std::move(bytes)}; }

StubContents readStub(const NSString* path, lp::framework::CompositionWithDataIMP builder, Class compositionClass) {
  const Source& playing = source();
  if (playing.path && path && playing.path->isEqualToString(path)) {
    return contentsOf(playing.bytes, builder, compositionClass);
  }
  lp::Result<NSData::Block> stored =
      path ? NSData::readFile(path->view(), std::uint64_t(1) << 31) : lp::Failure{"there is no stub"};
  if (!stored) {
    StubContents contents;
    contents.unreadable = stored.error();
    return contents;
  }
  // Unscrambled where it was read; the block becomes the data without a copy.
  NSData::Block& block = stored.value();
  applyStubKeystream(block.bytes.get(), static_cast<std::uint32_t>(block.length));
  return contentsOf(NSData::dataWithBlock(std::move(block)), builder, compositionClass);
}

StubContents unscrambleStub(std::vector<std::uint8_t> scratch, lp::framework::CompositionWithDataIMP builder,
                            Class compositionClass) {
  applyStubKeystream(scratch.data(), static_cast<std::uint32_t>(scratch.size()));
  return contentsOf(NSData::dataWithVector(std::move(scratch)), builder, compositionClass);
}

}  // namespace lp::stub
