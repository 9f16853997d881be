#include "platform/composer/patches/source_path.h"

#include "platform/composer/composition_builder.h"
#include "platform/composer/patches/composition_location.h"

namespace lp::composer {

SourcePath::SourcePath(const NSDictionary* entry, const CompositionBuilder& builder) {
  NSString* path = CompositionBuilder::stringSetting(entry, "path");
  if (!path || path->length() == 0) raiseCompositionException("a source patch needs a \"path\"");
  written_ = path->str();
  if (written_.front() == '/' || !builder.folder().empty()) resolved_ = builder.resolvePath(path);
}

std::string SourcePath::resolve(QCPatch* patch) const {
  if (!resolved_.empty()) return resolved_;
  const std::string folder = compositionFolder(patch);
  return folder.empty() ? std::string() : folder + "/" + written_;
}

}  // namespace lp::composer
