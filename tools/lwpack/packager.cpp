#include "tools/lwpack/packager.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "package/composition_options.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "tools/lwpack/bundle_info.h"
#include "tools/lwpack/composition_embedding.h"
#include "tools/lwpack/composition_wrapper.h"
#include "tools/lwpack/interface_file.h"
#include "tools/lwpack/pack_error.h"
#include "tools/lwpack/staged_bundle.h"
#include "tools/lwpack/stub_file.h"

namespace lp::lwpack {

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

std::vector<std::uint8_t> propertyListBytes(const NSObject* plist, NSPropertyListFormat format, std::string_view what) {
  Ref<NSString> reason;
  Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(plist, format, &reason);
  if (!data) throw PackError("cannot write " + std::string(what) + ": " + (reason ? reason->str() : "?"));
  return data->vector();
}

void checkInfoDictionary(const NSDictionary* info) {
  for (const char* key : {"CFBundleName", "CFBundleIdentifier", "NSMainNibFile"}) {
    if (!lp::as<NSString>(info->objectForKey(key))) throw PackError(std::string(key) + " should be a string");
  }
  (void)executableFileName(info);
}

}  // namespace

StoredComposition composeStub(const PackInput& input, const PackRequest& request, PackReport* report) {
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
      throw PackError("--set cannot replace the composition's \"" + entry.key + "\"");
    }
    if (report && entry.key.starts_with(kOptionPrefix) && !isKnownOption(entry.key)) {
      report->warnings.push_back("\"" + entry.key + "\" is no option the player knows; it is stored as given");
    }
    dictionary->setObject(entry.value.get(), entry.key);
  }

  StoredComposition stored;
  stored.dictionary = dictionary->copy();
  if (input.composition && !rewritten) {
    stored.bytes = input.composition->bytes;
  } else {
    stored.bytes = propertyListBytes(stored.dictionary.get(), format, "the composition");
  }
  return stored;
}

std::string bundleName(const NSDictionary* composition, const std::string& outputPath) {
  if (const auto* name = lp::as<NSString>(composition->objectForKey("name")); name && name->length() > 0) {
    return name->str();
  }
  const std::string file = fs::path(outputPath).filename().string();
  return file.substr(0, file.size() - std::string_view(".app").size());
}

std::string defaultPlayerPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "lumenplay";
  return (self.parent_path() / "lumenplay").string();
}

PackReport pack(const PackRequest& request) {
  PackReport report;
  report.bundlePath = request.output;
  std::error_code ec;
  if (!request.force && fs::symlink_status(request.output, ec).type() != fs::file_type::not_found) {
    throw PackError(request.output + " already exists (--force replaces it)");
  }

  const PackInput input = readPackInput(request);
  const StoredComposition composition = composeStub(input, request, &report);

  const std::string name = bundleName(composition.dictionary.get(), request.output);
  Ref<NSDictionary> info = makeInfoDictionary(name, request.infoEntries);
  checkInfoDictionary(info.get());
  const std::string executable = executableFileName(info.get());

  const std::string player = request.player.empty() ? defaultPlayerPath() : request.player;
  if (!fs::is_regular_file(player, ec)) {
    throw PackError(request.player.empty() ? "no player beside lwpack (" + player + "); build it or give --player PATH"
                                           : "no player at " + player);
  }
  std::vector<fs::path> plugins;
  for (const std::string& plugin : request.plugins) {
    fs::path path(plugin);
    while (path.has_parent_path() && path.filename().empty()) path = path.parent_path();  // "X.plugin/"
    if (!fs::is_directory(path, ec)) throw PackError("no plug-in bundle at " + plugin);
    if (path.extension() != ".plugin") throw PackError("the plug-in " + plugin + " should be a folder named NAME.plugin");
    for (const fs::path& other : plugins) {
      if (other.filename() == path.filename()) throw PackError("two plug-ins are named " + path.filename().string());
    }
    plugins.push_back(path);
  }

  StagedBundle bundle{fs::path(request.output)};
  bundle.writeFile("Contents/Info.plist", propertyListBytes(info.get(), NSPropertyListXMLFormat_v1_0, "Info.plist"));
  bundle.copyFile(player, "Contents/Linux/" + executable);
  bundle.writeFile("Contents/Resources/MainMenu.plist", defaultInterfaceFileBytes());
  bundle.writeFile(kStubRelativePath, scrambleStub(composition.bytes));
  bundle.createFolder("Contents/PlugIns");
  for (const fs::path& plugin : plugins) bundle.copyFolder(plugin, "Contents/PlugIns/" + plugin.filename().string());
  bundle.commit(request.force);
  return report;
}

void extract(const ExtractRequest& request) {
  const std::vector<std::uint8_t> bytes = readStubComposition(request.bundle);
  if (request.output == "-") {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
      throw PackError("cannot write the composition to standard output");
    }
    return;
  }
  std::error_code ec;
  if (!request.force && fs::symlink_status(request.output, ec).type() != fs::file_type::not_found) {
    throw PackError(request.output + " already exists (--force replaces it)");
  }
  if (fs::is_directory(request.output, ec)) throw PackError(request.output + " is a folder");
  Ref<NSData> data = NSData::dataWithVector(bytes);
  if (!data->writeToFile(request.output, YES)) throw PackError("cannot write " + request.output);
}

}  // namespace lp::lwpack
