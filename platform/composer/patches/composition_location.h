// Where the composition being played lives: the folder of the file named by
// the root patch's user information, ".options" -> "compositionURL" (a
// file URL, or a path string), which the player sets once the renderer is
// made. Patches resolve relative file names against it at render time.
#pragma once

#include <string>

class QCPatch;

namespace lp::composer {
// The folder, or empty when the composition's location is unknown.
std::string compositionFolder(QCPatch* patch);
}  // namespace lp::composer
