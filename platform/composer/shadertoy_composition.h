// A Shadertoy program made into a composition, so that the packager and
// the player take one the same way: one "Shadertoy" patch (identifier
// "shader") holding the program, with an image input published for each
// channel that reads a picture.
#pragma once

#include <string>
#include <vector>

#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shadertoy_program.h"
#include "platform/foundation/ns_dictionary.h"

namespace lp::composer {

// The key of the image port that feeds channel `channel` of `pass` (a
// picture, or a cube map as a strip of six faces or one square face):
// "iChannel1" for the Image pass, "BufferA.iChannel0" for the others.
std::string shadertoyChannelPortKey(const lp::shaders::ShadertoyPass& pass, std::size_t channel);

struct ShadertoyComposition {
  Ref<NSDictionary> composition;  // "protocols" and "rootPatch"
  // One line for each thing that will not play as the site plays it: a
  // channel whose media the program names but does not ship (it reads as
  // transparent black until its input is given), a pass left out.
  std::vector<std::string> notes;
};

// Reads the program at `path` (the site's JSON, or a folder of passes) and
// makes its composition. The pictures its channels name are looked for
// beside it (the name as written, then its last component) and stored in
// the composition. Fails, in one line, for a program that does not read.
lp::shaders::Result<ShadertoyComposition> shadertoyProgramComposition(const std::string& path);

}  // namespace lp::composer
