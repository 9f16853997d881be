#include "tools/lwpack/stub_file.h"

#include <filesystem>
#include <limits>

#include "package/stub_keystream.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "authoring/source_error.h"

namespace lp::lwpack {

using lp::authoring::SourceError;

std::vector<std::uint8_t> scrambleStub(std::vector<std::uint8_t> bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw SourceError("the composition is too large for a stub (4 GiB or more)");
  }
  applyStubKeystream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

std::vector<std::uint8_t> readStubComposition(const std::string& bundlePath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(bundlePath, ec)) throw SourceError("no bundle at " + bundlePath);
  const std::string stubPath = (fs::path(bundlePath) / kStubRelativePath).string();
  std::string why;
  Ref<NSData> stored = NSData::dataWithContentsOfFile(std::string_view(stubPath), std::uint64_t(1) << 32, &why);
  if (!stored) {
    throw SourceError(bundlePath + " has no readable stub (" + std::string(kStubRelativePath) + ": " + why + ")");
  }
  std::vector<std::uint8_t> bytes = scrambleStub(stored->vector());
  Ref<NSData> plain = NSData::dataWithVector(bytes);
  Ref<NSString> reason;
  Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(plain.get(), NSPropertyListImmutable, nullptr, &reason);
  if (!lp::as<NSDictionary>(plist.get())) {
    throw SourceError("the stub of " + bundlePath + " does not unscramble into a composition" +
                      (reason ? " (" + reason->str() + ")" : std::string()));
  }
  return bytes;
}

}  // namespace lp::lwpack
