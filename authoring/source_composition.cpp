#include "authoring/source_composition.h"

#include <algorithm>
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

ComposedSource composeSource(const SourceFiles& input, const SourceRequest& request,
                             std::vector<BundledFile>* carried) {
  ComposedSource stored;
  Ref<NSMutableDictionary> dictionary;
  NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0;
  bool rewritten = !request.compositionEntries.empty() || !request.inputs.empty() ||
                   (input.composition && input.composition->bytes.empty());
  stored.warnings = input.notes;
  std::string folder;
  if (input.composition) {
    folder = fs::path(input.composition->path).parent_path().string();
    Ref<NSDictionary> embedded =
        embedReferencedFiles(input.composition->dictionary.get(), folder, carried, &stored.embeddedFiles);
    rewritten = rewritten || embedded;
    dictionary = (embedded ? embedded : input.composition->dictionary)->mutableCopy();
    format = input.composition->format;
  } else {
    dictionary = wrapComposition(input, request.protocol)->mutableCopy();
  }
  if (!request.inputs.empty())
    dictionary = feedInputs(dictionary.get(), request.inputs, folder, carried)->mutableCopy();
  if (input.shader && input.shader->kind == ShaderFile::Kind::Isf) {
    for (const auto& shaderInput : input.shader->document.inputs) {
      if (shaderInput.type != lp::shaders::InputType::Image) continue;
      const bool fed = std::any_of(request.inputs.begin(), request.inputs.end(),
                                   [&](const auto& feed) { return feed.input == shaderInput.name; });
      if (!fed) {
        stored.warnings.push_back("the image input \"" + shaderInput.name +
                                  "\" is fed by nothing and plays black (--input " + shaderInput.name +
                                  "=SOURCE feeds it)");
      }
    }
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
