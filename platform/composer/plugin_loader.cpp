// Loading one plug-in bundle: its library, its registration function and the
// registrar it fills; the bundles of a folder.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/composer/composer_log.h"
#include "platform/composer/patch_registry.h"
#include "platform/composer/patches/plugin_patch.h"
#include "platform/composer/plugin_bundles.h"
#include "platform/composer/qc_plug_in.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"

namespace fs = std::filesystem;

namespace lp::composer {

namespace {

// Collects what a library registers, so that nothing of a library that
// then turns out to be for another interface version is kept.
class PendingRegistrar final : public PluginRegistrar {
 public:
  bool addPatchClass(const PluginPatchClass& patchClass) override {
    std::string why = validatePluginClass(patchClass);
    if (!why.empty()) {
      if (problem.empty()) problem = why;
      return false;
    }
    for (const auto& record : classes) {
      if (record.name == patchClass.name) return false;
    }
    classes.push_back(recordPluginClass(patchClass));
    return true;
  }
  std::vector<PluginClassRecord> classes;
  std::string problem;
};

std::mutex& loaderMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::set<std::string>& loadedBundles() {
  static auto* loaded = new std::set<std::string>;
  return *loaded;
}

std::string bundleName(const fs::path& bundle) { return bundle.filename().replace_extension().string(); }

// The library of a bundle, its links resolved. The path answered lies
// inside the bundle (itself resolved): a bundle admitted by its path must
// not bring in code from anywhere else, through an absolute or "../" name
// or a link. Empty, with the reason in why, when the bundle has no such
// library.
fs::path libraryPath(const fs::path& bundle, std::string& why) {
  const std::string name = plugInLibraryName(bundle.string(), why);
  if (name.empty()) return {};
  const fs::path library = bundle / name;
  std::error_code ec;
  const fs::path resolved = fs::canonical(library, ec);
  if (ec) {
    why = "it has no library " + library.string();
    return {};
  }
  const fs::path home = fs::canonical(bundle, ec);
  const auto [inHome, inResolved] = std::mismatch(home.begin(), home.end(), resolved.begin(), resolved.end());
  if (ec || inHome != home.end() || inResolved == resolved.end()) {
    why = "its library " + library.string() + " leads outside the bundle, to " + resolved.string();
    return {};
  }
  if (!fs::is_regular_file(resolved, ec)) {
    why = "its library " + library.string() + " is not a regular file";
    return {};
  }
  return resolved;
}

}  // namespace

std::string plugInLibraryName(const std::string& bundlePath, std::string& why) {
  const fs::path bundle(bundlePath);
  std::string executable = bundleName(bundle);
  if (Ref<NSData> data = NSData::dataWithContentsOfFile((bundle / "Contents" / "Info.plist").string())) {
    Ref<NSObject> info =
        NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
    if (const auto* dict = lp::as<NSDictionary>(info.get())) {
      if (const auto* name = lp::as<NSString>(dict->objectForKey("CFBundleExecutable")); name && name->length()) {
        executable = name->str();
      }
    }
  }
  if (executable.find('/') != std::string::npos || executable == "." || executable == "..") {
    why = "its CFBundleExecutable \"" + executable + "\" is not a plain file name";
    return {};
  }
  fs::path library = fs::path("Contents") / "Linux" / executable;
  if (library.extension() != ".so") library += ".so";
  return library.string();
}

bool loadPlugInBundle(const std::string& path) {
  std::lock_guard lock(loaderMutex());
  std::error_code ec;
  const fs::path bundle = fs::weakly_canonical(fs::path(path), ec);
  const std::string key = ec ? path : bundle.string();
  if (loadedBundles().count(key)) return true;
  const std::string name = fs::path(path).filename().string();

  std::string why;
  const fs::path library = libraryPath(bundle, why);
  if (library.empty()) {
    logLine("refused the plug-in %s: %s", name.c_str(), why.c_str());
    return false;
  }
  // Kept open for the life of the process: its patches may live as long.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    logLine("refused the plug-in %s: %s", name.c_str(), why ? why : "it cannot be loaded");
    return false;
  }
  auto registerPlugin = reinterpret_cast<LumenplayRegisterPlugin>(dlsym(handle, LUMENPLAY_PLUGIN_FUNCTION_NAME));
  if (!registerPlugin) {
    logLine("refused the plug-in %s: it has no function %s", name.c_str(), LUMENPLAY_PLUGIN_FUNCTION_NAME);
    dlclose(handle);
    return false;
  }
  PendingRegistrar pending;
  int version = -1;
  // A plug-in's exception must not cross into the player (nor end it).
  try {
    version = registerPlugin(kPluginInterfaceVersion, &pending);
  } catch (...) {
    logLine("refused the plug-in %s: it threw %s while registering", name.c_str(), describeException().c_str());
    return false;
  }
  if (version != static_cast<int>(kPluginInterfaceVersion)) {
    if (version < 0) {
      logLine("refused the plug-in %s: its registration failed%s%s", name.c_str(), pending.problem.empty() ? "" : ": ",
              pending.problem.c_str());
    } else {
      logLine("refused the plug-in %s: it is built for plug-in interface %d, this player has %u", name.c_str(), version,
              kPluginInterfaceVersion);
    }
    // The library may have registered nothing and must not run again; its
    // code stays mapped in case it left anything behind.
    return false;
  }
  if (pending.classes.empty()) {
    logLine("refused the plug-in %s: it registers no patch class%s%s", name.c_str(),
            pending.problem.empty() ? "" : ": ", pending.problem.c_str());
    return false;
  }
  std::string taken;
  for (auto& record : pending.classes) {
    record.plugin = name;
    auto shared = std::make_shared<const PluginClassRecord>(std::move(record));
    if (!registerPatchClass(shared->name, pluginPatchFactory(shared))) {
      if (!taken.empty()) taken += ", ";
      taken += shared->name;
    }
  }
  if (!taken.empty()) {
    logLine("the plug-in %s: the class names %s are taken; those classes are left out", name.c_str(), taken.c_str());
  }
  loadedBundles().insert(key);
  return true;
}

std::vector<std::string> plugInBundlesInFolder(const std::string& folder) {
  std::vector<std::string> bundles;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() > 7 && file.ends_with(".plugin")) bundles.push_back(it->path().string());
  }
  std::sort(bundles.begin(), bundles.end());
  return bundles;
}

}  // namespace lp::composer
