// Where plug-in bundles are found.
#pragma once

#include <string>
#include <vector>

namespace lp::composer {
// The "*.plugin" entries directly inside a folder, sorted by name; empty
// for a folder that cannot be read.
std::vector<std::string> plugInBundlesInFolder(const std::string& folder);
// The folders loadAndRegisterAllPlugIns looks in (see qc_plug_in.h).
std::vector<std::string> standardPlugInFolders();
}  // namespace lp::composer
