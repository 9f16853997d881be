// Wraps a shader and/or a Lua script into a composition: the file the
// player plays when lwpack is given a shader instead of a composition.
//
// The root patch holds, by identifier:
//   "shader"  the ISF or Shadertoy patch, drawing the frame, its source (and
//             an ISF shader's vertex source and imported images) embedded;
//   "script"  the Lua patch of --script, when there is one;
//   "clear"   a Clear patch coloured by the script's "clearColor", when
//             there is a script and no shader.
// Every shader input (an ISF input, or a Shadertoy channel the source
// uses) is published under its name with the type and attributes the
// shader patch gives it. Without a script the published input drives the
// shader. With one, it goes into the script's `inputs`, and the shader
// input takes the script's returned value of that name, or the published
// input's value when the script returns none (lwpack appends a few lines
// to the script that do this after its main).
//
// With the application protocol the composition lists
// "net.morvane.LumenweaveApplication" and publishes the two structure
// inputs "_protocolInput_NSApplication" and "_protocolInput_NSWindow"
// (into the script's `inputs` under those keys) and the two structure
// outputs "_protocolOutput_NSWindow" and "_protocolOutput_NSApplication"
// (the tables the script returns under those keys).
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/ns_dictionary.h"
#include "authoring/input_source.h"

namespace lp::authoring {

// Identifiers of the patches in a wrapped composition.
inline constexpr const char* kShaderPatch = "shader";
inline constexpr const char* kScriptPatch = "script";
inline constexpr const char* kClearPatch = "clear";
// The script's output that colours the Clear patch when there is no shader.
inline constexpr const char* kClearColorKey = "clearColor";

// The composition's top-level dictionary ("protocols", "rootPatch") for
// input.shader and/or input.script (at least one is set; input.composition
// is not). Raises SourceError when the script does not compile, fails at its
// top level or defines no main (the error names the script's file and
// line).
Ref<NSDictionary> wrapComposition(const SourceFiles& input, bool protocol);

// The Lua source stored for `script`: its text unchanged, followed by the
// lines that pass `passThrough` inputs on (and, with a Clear patch, turn an
// {r=, g=, b=, a=} clearColor into a colour the port takes). The script's
// own lines keep their numbers.
std::string wrappedScriptSource(const std::string& script, const std::vector<std::string>& passThrough,
                                bool clearColor);

}  // namespace lp::authoring
