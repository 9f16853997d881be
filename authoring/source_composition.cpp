#include "authoring/source_composition.h"

#include <array>
#include <filesystem>

#include "authoring/composition_embedding.h"
#include "authoring/composition_wrapper.h"
#include "authoring/source_error.h"
#include "package/composition_options.h"
#include "platform/foundation/ns_data.h"

namespace lp::authoring {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOptionPrefix = "net.morvane.lw.";

bool isKnownOption(std::string_view key) {
  const std::array<NSString*, 15> known = {
      lp::options::resizable(),      lp::options::closable(),           lp::options::miniaturizable(),
      lp::options::borderless(),     lp::options::escToExit(),          lp::options::multisampling(),
      lp::options::pauseWhenUnfocused(), lp::options::saveInputParameters(), lp::options::screen(),
      lp::options::fadeInOut(),      lp::options::width(),              lp::options::height(),
      lp::options::autosaveName(),   lp::options::aspectRatio(),        lp::options::parameters(),
  };
  for (NSString* option : known) {
    if (option->view() == key) return true;
  }
  return false;
}

}  // namespace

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
    if (entry.key.starts_with(kOptionPrefix) && !isKnownOption(entry.key)) {
      stored.warnings.push_back("\"" + entry.key + "\" is no option the player knows; it is stored as given");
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
