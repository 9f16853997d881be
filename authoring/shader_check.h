// Checking at pack time that every shader of a composition compiles, so
// that a bundle never ships a black window: the composition is built and
// one frame rendered in an offscreen OpenGL context, and what its shader
// patches report is collected. Needs a backend with offscreen GL (the
// headless one, through EGL); main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/ns_dictionary.h"

namespace lp::authoring {

// The failures of the composition's ISF and Shadertoy patches in one
// frame, each "patch '<identifier>' (<class>): <reason>" with the
// compiler's messages on the lines after it. Empty when every shader
// compiles. Raises SourceError when no offscreen context can be made (the
// check then cannot say anything; --no-check skips it).
std::vector<std::string> shaderFailures(const NSDictionary* composition);

}  // namespace lp::authoring
