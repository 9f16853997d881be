// Where plug-in bundles are found.
#pragma once

#include <string>
#include <vector>

namespace lp::composer {
// The "*.plugin" entries directly inside a folder, sorted by name; empty
// for a folder that cannot be read.
std::vector<std::string> plugInBundlesInFolder(const std::string& folder);
// Where a bundle's library is, relative to the bundle:
// "Contents/Linux/<CFBundleExecutable>.so" (the bundle's name standing in
// for a missing CFBundleExecutable, ".so" not doubled). Empty, with the
// reason in why, when CFBundleExecutable is not a plain file name (an
// absolute or "../" name would lead out of the bundle).
std::string plugInLibraryName(const std::string& bundle, std::string& why);
// The folders loadAndRegisterAllPlugIns looks in (see qc_plug_in.h).
std::vector<std::string> standardPlugInFolders();
}  // namespace lp::composer
