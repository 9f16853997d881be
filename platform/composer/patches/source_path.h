// The file a source patch plays: its "path" setting, absolute, relative to
// the folder of the composition file it was read from, or (for a
// composition built from bytes, such as a bundle's stub) relative to the
// folder the player reports for the composition once it plays, which in a
// bundle is its Resources folder.
#pragma once

#include <string>

#include "platform/foundation/ns_dictionary.h"

class QCPatch;

namespace lp::composer {

class CompositionBuilder;

class SourcePath {
 public:
  // Reads "path" from a patch entry; raises QCCompositionException when
  // it is missing, empty or no string.
  SourcePath(const NSDictionary* entry, const CompositionBuilder& builder);

  // The file to open, for `patch` as it plays; empty when the path is
  // relative and the composition's folder is unknown.
  std::string resolve(QCPatch* patch) const;
  // The path as the composition names it, for messages.
  const std::string& written() const { return written_; }

 private:
  std::string written_;
  std::string resolved_;  // when the builder could resolve it
};

}  // namespace lp::composer
