// The changes the player makes to the composition framework inside its own
// process before the application starts: the iterator's execution, and the
// plug-in loading policy (only the bundle's own plug-ins folder and two
// named system plug-ins load). They replace method implementations in the
// runtime's class tables and stay for the life of the process.
#pragma once

#include <cstddef>
#include <string>

#include "package/framework_interface.h"

namespace lp::launch {

// Process-wide values, written once on the main thread before any other
// thread exists, read-only afterwards.
struct FrameworkPatchState {
  bool iteratorPatched = false;
  lp::framework::ExecuteSubpatchesArgumentsIMP keptExecuteSubpatches = nullptr;
  std::ptrdiff_t currentIndexOffset = 0;
  std::ptrdiff_t inputCountOffset = 0;
  std::ptrdiff_t executionFlagsOffset = 0;
  lp::framework::LoadPlugInAtPathIMP keptLoadPlugInAtPath = nullptr;
};
const FrameworkPatchState& frameworkPatchState();

// Each install runs once; a second call changes nothing.

// Installs the iterator execution patch when the framework has neither
// QCMesh nor QCStream and has QCIterator; answers whether it did.
bool installIteratorExecutionPatch();
// Replaces QCPlugIn's loadAndRegisterAllPlugIns with the built-in scan.
void installBuiltInPlugInScan();
// Keeps GFNodeManager's loadPlugInAtPath: and replaces it with the filter.
void installPlugInPathFilter();

// The replacements, as the framework calls them.
BOOL iteratorExecutionPatch(id iterator, SEL cmd, void* context, double time, NSDictionary* arguments);
void builtInPlugInScan(id cls, SEL cmd);
BOOL plugInPathFilter(id manager, SEL cmd, NSString* path);

// Where patch plug-ins may come from. A path is made absolute and normal
// first ("." and ".." resolved, and symbolic links wherever the path
// exists), so that no spelling of a path reaches outside the admitted
// places. Answers the normalised path, or an empty string when refused.
std::string admittedPlugInPath(const std::string& path, const std::string& builtInPlugInsFolder);

// The system library folder ("/System/Library/" by default); tests point it
// at a folder of their own.
void setSystemLibraryPrefixForTesting(const char* prefix);

}  // namespace lp::launch
