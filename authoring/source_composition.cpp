#include "authoring/source_composition.h"

#include <filesystem>

#include "authoring/composition_embedding.h"
#include "authoring/composition_wrapper.h"
#include "authoring/source_error.h"
#include "platform/foundation/ns_data.h"

namespace lp::authoring {

namespace fs = std::filesystem;

std::vector<std::uint8_t> propertyListBytes(const NSObject* plist, NSPropertyListFormat format, std::string_view what) {
  Ref<NSString> reason;
  Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(plist, format, &reason);
  if (!data) throw SourceError("cannot write " + std::string(what) + ": " + (reason ? reason->str() : "?"));
  return data->vector();
}

ComposedSource composeSource(const SourceFiles& input, const SourceRequest& request) {
  ComposedSource stored;
  Ref<NSMutableDictionary> dictionary;
  NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0;
  bool rewritten = !request.compositionEntries.empty();
  if (input.composition) {
    const std::string folder = fs::path(input.composition->path).parent_path().string();
    Ref<NSDictionary> embedded = embedReferencedFiles(input.composition->dictionary.get(), folder);
    rewritten = rewritten || embedded;
    dictionary = (embedded ? embedded : input.composition->dictionary)->mutableCopy();
    format = input.composition->format;
  } else {
    dictionary = wrapComposition(input, request.protocol)->mutableCopy();
  }

  for (const Setting& entry : request.compositionEntries) {
    if (entry.key == "rootPatch" || entry.key == "protocols") {
      throw SourceError("--set cannot replace the composition's \"" + entry.key + "\"");
    }
    dictionary->setObject(entry.value.get(), entry.key);
  }

  stored.dictionary = dictionary->copy();
  if (input.composition && !rewritten) {
    stored.bytes = input.composition->bytes;
  } else {
    stored.bytes = propertyListBytes(stored.dictionary.get(), format, "the composition");
  }
  return stored;
}

}  // namespace lp::authoring
