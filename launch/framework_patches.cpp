#include "launch/framework_patches.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/composer/iteration_loop.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace lp::launch {

namespace fw = lp::framework;

namespace {

FrameworkPatchState& state() {
  static FrameworkPatchState s;
  return s;
}

std::string& systemLibraryPrefix() {
  static std::string prefix = "/System/Library/";
  return prefix;
}

constexpr std::string_view kExtraPatchesSuffix = "QuartzComposer.framework/Resources/ExtraPatches.plugin";
constexpr std::string_view kBackdropsSuffix = "/Graphics/Quartz Composer Patches/Backdrops.plugin";

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The path made normal: absolute paths only, "." and ".." resolved, and
// symbolic links resolved for the part of the path that exists.
std::string normalise(const std::string& path) {
  if (path.empty() || path.front() != '/') return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return {};
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Whether normalised path s lies in (or is) normalised folder f, by whole
// path components.
bool inside(const std::string& s, const std::string& f) {
  if (f.empty() || s.size() < f.size() || s.compare(0, f.size(), f) != 0) return false;
  return s.size() == f.size() || f == "/" || s[f.size()] == '/';
}

BOOL bundleIsPatchPlugIn(NSString* path) {
  Ref<NSBundle> bundle = NSBundle::bundleWithPath(path);
  if (!bundle) return NO;
  Ref<NSDictionary> info = bundle->infoDictionary();
  return info ? lp::boolValue(info->objectForKey("GFPlugIn")) : NO;
}

}  // namespace

const FrameworkPatchState& frameworkPatchState() { return state(); }

void setSystemLibraryPrefixForTesting(const char* prefix) {
  systemLibraryPrefix() = prefix ? prefix : "/System/Library/";
}

std::string admittedPlugInPath(const std::string& path, const std::string& builtInPlugInsFolder) {
  const std::string s = normalise(path);
  if (s.empty()) return {};
  std::string system = normalise(systemLibraryPrefix());
  if (!system.empty() && inside(s, system) && s != system &&
      (endsWith(s, kExtraPatchesSuffix) || endsWith(s, kBackdropsSuffix))) {
    return s;
  }
  const std::string folder = normalise(builtInPlugInsFolder);
  if (!folder.empty() && inside(s, folder)) return s;
  return {};
}

BOOL iteratorExecutionPatch(id iterator, SEL, void*, double time, NSDictionary* arguments) {
  const FrameworkPatchState& st = state();
  auto* base = reinterpret_cast<unsigned char*>(iterator);
  NSObject* countPort = *reinterpret_cast<NSObject**>(base + st.inputCountOffset);
  const auto count = static_cast<std::uint32_t>(lp::rt::msgSend<NSUInteger>(countPort, LP_SEL(fw::kIndexValue)));
  static const SEL executeSubpatches = sel_registerName(fw::kExecuteSubpatchesArguments);
  return lp::composer::runIterations(count, reinterpret_cast<std::uint32_t*>(base + st.executionFlagsOffset),
                                     reinterpret_cast<std::uint32_t*>(base + st.currentIndexOffset), [&] {
                                       return st.keptExecuteSubpatches(iterator, executeSubpatches, time, arguments);
                                     });
}

void builtInPlugInScan(id cls, SEL) {
  Ref<NSString> folder = NSBundle::mainBundle()->builtInPlugInsPath();
  if (!folder) return;
  Ref<NSDirectoryEnumerator> entries = NSFileManager::defaultManager()->enumeratorAtPath(folder);
  if (!entries) return;
  static const SEL loadPlugInAtPath = sel_registerName(fw::kLoadPlugInAtPath);
  while (Ref<NSObject> entry = entries->nextObject()) {
    auto* relative = lp::as<NSString>(entry.get());
    if (!relative || relative->pathComponents()->count() != 1 || !relative->hasSuffix("plugin")) continue;
    Ref<NSString> path = folder->stringByAppendingPathComponent(relative);
    if (bundleIsPatchPlugIn(path)) continue;  // left to the node manager
    lp::rt::msgSend<BOOL>(cls, loadPlugInAtPath, path.get());
  }
}

BOOL plugInPathFilter(id manager, SEL cmd, NSString* path) {
  if (!path) return NO;
  Ref<NSString> folder = NSBundle::mainBundle()->builtInPlugInsPath();
  const std::string admitted = admittedPlugInPath(path->str(), folder ? folder->str() : std::string());
  if (admitted.empty()) return NO;
  // The normalised path is the one checked and the one loaded, so the
  // bundle that is read is the bundle that was admitted.
  Ref<NSString> normal = NSString::create(admitted);
  if (!bundleIsPatchPlugIn(normal)) return NO;
  const FrameworkPatchState& st = state();
  if (!st.keptLoadPlugInAtPath) return NO;
  return st.keptLoadPlugInAtPath(manager, cmd, normal.get());
}

bool installIteratorExecutionPatch() {
  // Installing twice would keep the patch as the "original" it calls.
  if (state().iteratorPatched) return true;
  if (objc_getClass(fw::kMeshProbe) || objc_getClass(fw::kStreamProbe)) return false;
  Class iterator = objc_getClass(fw::kIterator);
  if (!iterator) return false;
  FrameworkPatchState& st = state();
  st.keptExecuteSubpatches = reinterpret_cast<fw::ExecuteSubpatchesArgumentsIMP>(
      class_getMethodImplementation(iterator, sel_registerName(fw::kExecuteSubpatchesArguments)));
  st.currentIndexOffset = ivar_getOffset(class_getInstanceVariable(iterator, fw::kCurrentIndexField));
  st.inputCountOffset = ivar_getOffset(class_getInstanceVariable(iterator, fw::kInputCountField));
  st.executionFlagsOffset = ivar_getOffset(class_getInstanceVariable(iterator, fw::kExecutionFlagsField));
  Method execute = class_getInstanceMethod(iterator, sel_registerName(fw::kExecuteTimeArguments));
  method_setImplementation(execute, lp::rt::impOf<&iteratorExecutionPatch>());
  st.iteratorPatched = execute != nullptr;
  return st.iteratorPatched;
}

void installBuiltInPlugInScan() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  Method m = class_getClassMethod(objc_getClass(fw::kPlugIn), sel_registerName(fw::kLoadAndRegisterAllPlugIns));
  method_setImplementation(m, lp::rt::impOf<&builtInPlugInScan>());
}

void installPlugInPathFilter() {
  if (state().keptLoadPlugInAtPath) return;
  Method m = class_getInstanceMethod(objc_getClass(fw::kNodeManager), sel_registerName(fw::kLoadPlugInAtPath));
  state().keptLoadPlugInAtPath = reinterpret_cast<fw::LoadPlugInAtPathIMP>(method_getImplementation(m));
  method_setImplementation(m, lp::rt::impOf<&plugInPathFilter>());
}

}  // namespace lp::launch
