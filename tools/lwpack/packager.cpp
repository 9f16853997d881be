#include "tools/lwpack/packager.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "package/composition_options.h"
#include "platform/appkit/media/image_codec.h"
#include "platform/composer/plugin_bundles.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "authoring/shader_check.h"
#include "tools/lwpack/bundle_info.h"
#include "tools/lwpack/carried_libraries.h"
#include "tools/lwpack/desktop_entries.h"
#include "authoring/composition_embedding.h"
#include "authoring/composition_wrapper.h"
#include "authoring/interface_file.h"
#include "authoring/midi_map.h"
#include "authoring/source_error.h"
#include "tools/lwpack/staged_bundle.h"
#include "tools/lwpack/stub_file.h"

namespace lp::lwpack {

namespace fs = std::filesystem;

namespace {

void checkInfoDictionary(const NSDictionary* info) {
  for (const char* key : {"CFBundleName", "CFBundleIdentifier", "NSMainNibFile"}) {
    if (!lp::as<NSString>(info->objectForKey(key))) throw SourceError(std::string(key) + " should be a string");
  }
  (void)executableFileName(info);
}

// A shader that does not compile stops the run: its first line says
// which, the compiler's messages follow.
void refuseShaderFailures(const NSDictionary* composition) {
  const std::vector<std::string> failures = shaderFailures(composition);
  if (failures.empty()) return;
  std::string reason = "a shader does not compile (--no-check packs it all the same):";
  for (const std::string& failure : failures) {
    reason += "\n  ";
    for (char c : failure) reason += c == '\n' ? std::string("\n    ") : std::string(1, c);
  }
  throw SourceError(reason);
}

// The icon's file name in Resources, once the file is known to be an image
// the player can show; a one-line reason otherwise.
std::string checkedIconFileName(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw SourceError("no icon file at " + path);
  const Ref<NSData> data = NSData::dataWithContentsOfFile(path);
  if (!data) throw SourceError("cannot read the icon " + path);
  const Result<RasterImage> image = decodeImage(data->bytes(), data->length());
  if (!image) throw SourceError("the icon " + path + " is no image the player can show: " + image.error());
  std::string name = fs::path(path).filename().string();
  // The player adds ".png" to a name without an extension.
  if (fs::path(name).extension().empty()) name += ".png";
  return name;
}

Ref<NSDictionary> withEntry(const NSDictionary* info, const char* key, const std::string& value) {
  auto copy = NSMutableDictionary::dictionaryWithDictionary(info);
  copy->setObject(NSString::create(value), std::string_view(key));
  return copy->copy();
}

}  // namespace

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
    throw SourceError(request.output + " already exists (--force replaces it)");
  }

  const SourceFiles input = readSourceFiles(request);
  std::vector<BundledFile> carried;
  const ComposedSource composition = composeSource(input, request, &carried);
  report.warnings = composition.warnings;
  if (request.check) refuseShaderFailures(composition.dictionary.get());

  const std::string name = bundleName(composition.dictionary.get(), request.output);
  Ref<NSDictionary> info = makeInfoDictionary(name, request.infoEntries);
  checkInfoDictionary(info.get());
  const std::string executable = executableFileName(info.get());

  const std::string player = request.player.empty() ? defaultPlayerPath() : request.player;
  if (!fs::is_regular_file(player, ec)) {
    throw SourceError(request.player.empty()
                          ? "no player beside lwpack (" + player + "); build it or give --player PATH"
                          : "no player at " + player);
  }
  if ((fs::status(player, ec).permissions() & fs::perms::owner_exec) == fs::perms::none) {
    throw SourceError("the player " + player + " is not a program (it is not executable)");
  }
  std::vector<fs::path> plugins;
  for (const std::string& plugin : request.plugins) {
    fs::path path(plugin);
    while (path.has_parent_path() && path.filename().empty()) path = path.parent_path();  // "X.plugin/"
    if (!fs::is_directory(path, ec)) throw SourceError("no plug-in bundle at " + plugin);
    if (path.extension() != ".plugin")
      throw SourceError("the plug-in " + plugin + " should be a folder named NAME.plugin");
    for (const fs::path& other : plugins) {
      if (other.filename() == path.filename()) throw SourceError("two plug-ins are named " + path.filename().string());
    }
    plugins.push_back(path);
  }

  // Resolved before anything is written, so that a library the loader
  // does not find refuses the bundle.
  std::vector<CarriedLibrary> libraries;
  if (request.portable) {
    if (!looksInFrameworks(player)) {
      throw SourceError("the player " + player +
                        " does not look for libraries in its bundle (its run path has no $ORIGIN/../Frameworks), so "
                        "--portable cannot carry them");
    }
    libraries = librariesToCarry(player);
  }

  std::string iconFile;
  if (!request.icon.empty()) {
    iconFile = checkedIconFileName(request.icon);
    info = withEntry(info.get(), "CFBundleIconFile", iconFile);
  }

  // A map the player could not read is refused here, not at its launch.
  if (!request.midiMap.empty()) {
    const Result<MidiMap> map = readMidiMapFile(request.midiMap);
    if (!map) throw SourceError(map.error());
  }

  StagedBundle bundle{fs::path(request.output)};
  bundle.writeFile("Contents/Info.plist", propertyListBytes(info.get(), NSPropertyListXMLFormat_v1_0, "Info.plist"));
  if (request.debug) {
    bundle.copyFile(player, "Contents/Linux/" + executable);
  } else if (!bundle.copyStrippedProgram(player, "Contents/Linux/" + executable)) {
    report.warnings.push_back("strip (binutils) is not installed: the player keeps its debugging symbols");
  }
  for (const CarriedLibrary& library : libraries)
    bundle.copyFile(library.source, "Contents/Frameworks/" + library.name);
  if (!iconFile.empty()) bundle.copyFile(request.icon, "Contents/Resources/" + iconFile);
  if (!request.midiMap.empty()) bundle.copyFile(request.midiMap, "Contents/Resources/midi.plist");
  bundle.writeFile("Contents/Resources/MainMenu.plist", defaultInterfaceFileBytes());
  bundle.writeFile(kStubRelativePath, scrambleStub(composition.bytes));
  for (const BundledFile& file : carried) bundle.copyFile(file.source, file.relative);
  bundle.createFolder("Contents/PlugIns");
  for (const fs::path& plugin : plugins) {
    std::string why;
    const std::string library = lp::composer::plugInLibraryName(plugin.string(), why);
    if (library.empty()) throw SourceError("the plug-in " + plugin.string() + " cannot be packed: " + why);
    bundle.copyPlugIn(plugin, "Contents/PlugIns/" + plugin.filename().string(), library);
  }
  bundle.commit(request.force);
  if (request.install || request.autostart || request.systemdUser) {
    DesktopTarget target;
    target.bundle = fs::absolute(request.output);
    target.identifier = lp::as<NSString>(info->objectForKey("CFBundleIdentifier"))->str();
    const auto* displayName = lp::as<NSString>(composition.dictionary->objectForKey("name"));
    target.displayName = displayName && displayName->length() > 0 ? displayName->str() : name;
    target.executable = executable;
    if (!iconFile.empty()) target.icon = target.bundle / "Contents/Resources" / iconFile;
    writeDesktopFiles(target, request.install, request.autostart, request.systemdUser);
  }
  return report;
}

void extract(const ExtractRequest& request) {
  const std::vector<std::uint8_t> bytes = readStubComposition(request.bundle);
  if (request.output == "-") {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
      throw SourceError("cannot write the composition to standard output");
    }
    return;
  }
  std::error_code ec;
  if (!request.force && fs::symlink_status(request.output, ec).type() != fs::file_type::not_found) {
    throw SourceError(request.output + " already exists (--force replaces it)");
  }
  if (fs::is_directory(request.output, ec)) throw SourceError(request.output + " is a folder");
  Ref<NSData> data = NSData::dataWithVector(bytes);
  if (!data->writeToFile(request.output, YES)) throw SourceError("cannot write " + request.output);
}

}  // namespace lp::lwpack
