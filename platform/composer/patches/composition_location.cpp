#include "platform/composer/patches/composition_location.h"

#include "platform/composer/qc_patch.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

std::string compositionFolder(QCPatch* patch) {
  if (!patch) return {};
  const auto* options = lp::as<NSDictionary>(patch->rootPatch()->userInfo()->objectForKey(".options"));
  if (!options) return {};
  NSObject* location = options->objectForKey("compositionURL");
  const NSString* path = nullptr;
  if (const auto* url = lp::as<NSURL>(location)) {
    if (url->isFileURL()) path = url->path();
  } else {
    path = lp::as<NSString>(location);
  }
  if (!path || path->length() == 0) return {};
  return path->stringByDeletingLastPathComponent()->str();
}

}  // namespace lp::composer
