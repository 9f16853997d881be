// The packager as a library: what `lwpack` does, callable from tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/ns_dictionary.h"
#include "tools/lwpack/command_line.h"
#include "tools/lwpack/input_source.h"

namespace lp::lwpack {

struct PackReport {
  std::string bundlePath;
  // Things worth saying that do not stop the run ("unknown option key").
  std::vector<std::string> warnings;
};

// The composition to store for `input`, with the files its patches name
// embedded (composition_embedding.h) and request's --set entries written
// into its top level, and its bytes: the input file's own bytes when
// nothing changed, else the dictionary written in the input's format (XML
// for a wrapped composition). Raises PackError for an entry that
// would replace the composition's structure ("rootPatch", "protocols").
struct StoredComposition {
  Ref<NSDictionary> dictionary;
  std::vector<std::uint8_t> bytes;
};
StoredComposition composeStub(const PackInput& input, const PackRequest& request, PackReport* report);

// The bundle's name: the composition's "name" when it is a non-empty
// string, else the output's file name without ".app".
std::string bundleName(const NSDictionary* composition, const std::string& outputPath);

// Makes request.output. Raises PackError with a one-line reason; nothing
// is left behind then (no bundle, no temporary folder), and an existing
// bundle replaced with --force stays as it was.
PackReport pack(const PackRequest& request);

// Writes the unscrambled composition of request.bundle to request.output
// ("-": standard output). Raises PackError.
void extract(const ExtractRequest& request);

// The player installed beside the running lwpack (its folder's
// "lumenplay").
std::string defaultPlayerPath();

}  // namespace lp::lwpack
