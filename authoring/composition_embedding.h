// Makes a composition file self-contained before it goes into a bundle.
// Patches may name files relative to the composition's folder (a shader
// or script "path", an ISF shader's imported images); in a bundle that
// folder is the bundle's resources, where those files are not. lwpack
// reads them while it still can and puts their contents in the patch
// entries, as the composition format allows: "source" (and an ISF shader's
// "vertexSource") for "path", and "images" data for IMPORTED images.
#pragma once

#include <string>

#include <string>
#include <vector>

#include "authoring/input_feeds.h"
#include "platform/foundation/ns_dictionary.h"

namespace lp::authoring {

// The composition `top` with every file its built-in patches name embedded,
// looking into macros and iterators too; nil when it names none (the
// composition can be stored as it is). `folder` is the composition file's
// folder. With `carried`, the files that source patches ("ImageFile",
// "VideoFile") name are not embedded but carried into the bundle (see
// input_feeds.h) and named relative to it. Raises SourceError naming the
// patch when a named file cannot be read or played, and for an ISF shader
// whose header does not parse. With `filesRead`, the paths of the files
// embedded (what a player watching the composition watches too).
Ref<NSDictionary> embedReferencedFiles(const NSDictionary* top, const std::string& folder,
                                       std::vector<BundledFile>* carried = nullptr,
                                       std::vector<std::string>* filesRead = nullptr);

}  // namespace lp::authoring
