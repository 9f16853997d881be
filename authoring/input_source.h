// What lwpack was given to pack: a composition file, or a shader and/or a
// Lua script to wrap into one. Everything is read and checked here, before
// anything is written, so that a bad input stops the run with its reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/composer/shaders/isf_document.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "authoring/source_request.h"

namespace lp::authoring {

struct CompositionFile {
  std::string path;
  std::vector<std::uint8_t> bytes;  // as read
  NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0;
  Ref<NSDictionary> dictionary;  // its top level
};

// An image an ISF shader imports, read from beside the shader so that the
// packed composition needs no file outside itself.
struct ImportedImage {
  std::string name;  // the sampler's name
  std::string path;  // as the header writes it, relative to the shader
  std::vector<std::uint8_t> bytes;
};

struct ShaderFile {
  enum class Kind { Isf, Shadertoy };
  Kind kind = Kind::Isf;
  std::string path;
  std::string fragmentText;           // the file's text as written
  std::string vertexText;             // ISF: the .vs beside it, or empty
  lp::shaders::IsfDocument document;  // ISF: the parsed header
  std::vector<ImportedImage> images;  // ISF: IMPORTED, in header order
};

struct ScriptFile {
  std::string path;
  std::string text;
};

// Exactly one of composition, shader and script-alone is the input; a
// script may come with a shader.
struct SourceFiles {
  // A composition file, or a Shadertoy program made into one (whose bytes
  // are then empty).
  std::optional<CompositionFile> composition;
  std::optional<ShaderFile> shader;
  std::optional<ScriptFile> script;
  // What will not play as written (a Shadertoy channel's missing media),
  // one line each.
  std::vector<std::string> notes;
};

// Reads request.input (and request.script). A folder or a file named
// *.json is a Shadertoy program (see shadertoy_composition.h); *.lua is a script;
// *.fs, *.frag, *.glsl, *.fsh are shaders (ISF when the header parses, else
// Shadertoy when there is a mainImage); anything else is a composition when
// it is a property list dictionary and a shader when it reads as one.
// Raises SourceError for a missing or unreadable file, a shader that is no
// ISF and no Shadertoy source, and for --script or --protocol given with a
// composition (which wires its own ports).
SourceFiles readSourceFiles(const SourceRequest& request);

// Reads a shader file (and an ISF shader's .vs and imported images).
ShaderFile readShaderFile(const std::string& path);

}  // namespace lp::authoring
