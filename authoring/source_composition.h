// The composition an author's source makes: what lwpack stores as a
// bundle's stub and what the player plays straight from the source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/input_feeds.h"
#include "authoring/input_source.h"
#include "authoring/source_request.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_property_list_serialization.h"

namespace lp::authoring {

// The composition for `input`, with the files its patches name embedded
// (composition_embedding.h), the sources of request's --input wired in
// (input_feeds.h: with `carried`, the files they name go into the bundle
// and are listed there) and request's --set entries written into its top
// level, and its bytes: the input file's own bytes when nothing
// changed, else the dictionary written in the input's format (XML for a
// wrapped composition). Raises SourceError for an entry that would replace
// the composition's structure ("rootPatch", "protocols").
struct ComposedSource {
  Ref<NSDictionary> dictionary;
  std::vector<std::uint8_t> bytes;
  // Worth saying, not worth stopping for: an ISF image input nothing feeds.
  std::vector<std::string> warnings;
  // The files a composition's patches name, read into it.
  std::vector<std::string> embeddedFiles;
};
ComposedSource composeSource(const SourceFiles& input, const SourceRequest& request,
                             std::vector<BundledFile>* carried = nullptr);

// `plist` written in `format`. Raises SourceError naming `what`.
std::vector<std::uint8_t> propertyListBytes(const NSObject* plist, NSPropertyListFormat format, std::string_view what);

}  // namespace lp::authoring
