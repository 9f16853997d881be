// The packager as a library: what `lwpack` does, callable from tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/ns_dictionary.h"
#include "tools/lwpack/command_line.h"
#include "authoring/input_source.h"
#include "authoring/source_composition.h"

namespace lp::lwpack {

struct PackReport {
  std::string bundlePath;
  // Things worth saying that do not stop the run (an image input that
  // nothing feeds).
  std::vector<std::string> warnings;
};

// The bundle's name: the composition's "name" when it is a non-empty
// string, else the output's file name without ".app".
std::string bundleName(const NSDictionary* composition, const std::string& outputPath);

// Makes request.output. Raises SourceError with a one-line reason; nothing
// is left behind then (no bundle, no temporary folder), and an existing
// bundle replaced with --force stays as it was.
PackReport pack(const PackRequest& request);

// Writes the unscrambled composition of request.bundle to request.output
// ("-": standard output). Raises SourceError.
void extract(const ExtractRequest& request);

// The player installed beside the running lwpack (its folder's
// "lumenplay").
std::string defaultPlayerPath();

}  // namespace lp::lwpack
