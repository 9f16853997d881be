// --input: the sources that feed a composition's image inputs, wired into
// the composition. Played straight from the source, a file is named by its
// absolute path. Packed, image and video files travel with the bundle:
// each is copied into its Resources, under "inputs/NAME/", and the source
// patch names it relative to the composition, whose folder in a bundle is
// Resources; so a packed bundle plays wherever it is, whatever happens to
// the files it was packed from.
#pragma once

#include <string>
#include <vector>

#include "platform/composer/sources/source_spec.h"
#include "platform/foundation/ns_dictionary.h"

namespace lp::authoring {

// A file to copy into the bundle.
struct BundledFile {
  std::string source;    // where lwpack reads it
  std::string relative;  // inside the bundle ("Contents/Resources/...")
};

// The composition `top` with every feed wired in. With `files`, the files
// to carry are appended to it and named relative to the bundle; without,
// they are named where they are. `folder` is where the composition's
// relative names start. Raises SourceError naming the input for an input the composition
// lacks or that takes no image, and for a file that does not open as the
// source says (an image that does not decode, a file without a video
// stream).

Ref<NSDictionary> feedInputs(const NSDictionary* top, const std::vector<lp::composer::InputFeed>& feeds,
                             const std::string& folder, std::vector<BundledFile>* files);

// Opens a source's file as the player will, so that a bundle never ships
// a source that cannot play; raises SourceError, `named` leading its
// reason.
void checkSourceFile(lp::composer::SourceSpec::Kind kind, const std::string& path, const std::string& named);

// Lists `path` to be carried as "inputs/LABEL/FILE" (another folder when
// that is taken) and answers that name, relative to Resources.
std::string carrySourceFile(const std::string& path, const std::string& label, std::vector<BundledFile>& files);

}  // namespace lp::authoring
