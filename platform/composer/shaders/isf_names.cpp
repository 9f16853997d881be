#include "platform/composer/shaders/isf_names.h"

#include <algorithm>
#include <iterator>

#include "platform/composer/shaders/ascii_text.h"

namespace lp::shaders {
namespace {

// Keywords and type names of GLSL 3.30 to 4.50, plus words it reserves.
constexpr std::string_view kGlslWords[] = {
    "attribute",
    "const",
    "uniform",
    "varying",
    "buffer",
    "shared",
    "coherent",
    "volatile",
    "restrict",
    "readonly",
    "writeonly",
    "layout",
    "centroid",
    "flat",
    "smooth",
    "noperspective",
    "patch",
    "sample",
    "break",
    "continue",
    "do",
    "for",
    "while",
    "switch",
    "case",
    "default",
    "if",
    "else",
    "subroutine",
    "in",
    "out",
    "inout",
    "float",
    "double",
    "int",
    "void",
    "bool",
    "true",
    "false",
    "invariant",
    "precise",
    "discard",
    "return",
    "mat2",
    "mat3",
    "mat4",
    "dmat2",
    "dmat3",
    "dmat4",
    "mat2x2",
    "mat2x3",
    "mat2x4",
    "mat3x2",
    "mat3x3",
    "mat3x4",
    "mat4x2",
    "mat4x3",
    "mat4x4",
    "vec2",
    "vec3",
    "vec4",
    "ivec2",
    "ivec3",
    "ivec4",
    "bvec2",
    "bvec3",
    "bvec4",
    "dvec2",
    "dvec3",
    "dvec4",
    "uint",
    "uvec2",
    "uvec3",
    "uvec4",
    "lowp",
    "mediump",
    "highp",
    "precision",
    "sampler1D",
    "sampler2D",
    "sampler3D",
    "samplerCube",
    "sampler2DRect",
    "sampler1DArray",
    "sampler2DArray",
    "samplerBuffer",
    "sampler2DMS",
    "image2D",
    "isampler2D",
    "usampler2D",
    "sampler2DShadow",
    "samplerCubeShadow",
    "struct",
    "common",
    "partition",
    "active",
    "asm",
    "class",
    "union",
    "enum",
    "typedef",
    "template",
    "this",
    "resource",
    "goto",
    "inline",
    "noinline",
    "public",
    "static",
    "extern",
    "external",
    "interface",
    "long",
    "short",
    "half",
    "fixed",
    "unsigned",
    "superp",
    "input",
    "output",
    "hvec2",
    "hvec3",
    "hvec4",
    "fvec2",
    "fvec3",
    "fvec4",
    "sampler3DRect",
    "filter",
    "sizeof",
    "cast",
    "namespace",
    "using",
    "main",
    "texture",
    "texture2D",
};

constexpr std::string_view kBuiltIns[] = {
    "PASSINDEX", "RENDERSIZE", "TIME", "TIMEDELTA", "DATE", "FRAMEINDEX",
};

}  // namespace

std::string identifierProblem(std::string_view name) {
  if (name.empty() || !isIdentStart(name[0]) || !std::all_of(name.begin(), name.end(), isIdentChar) ||
      name.size() > 200) {
    return "is no GLSL identifier";
  }
  if (std::find(std::begin(kGlslWords), std::end(kGlslWords), name) != std::end(kGlslWords)) {
    return "is a GLSL keyword";
  }
  // gl_ belongs to GLSL, a double underscore to its compilers, and isf_ to
  // the generated source.
  if (name.substr(0, 3) == "gl_" || name.find("__") != std::string_view::npos || name.substr(0, 4) == "isf_" ||
      name[0] == '_') {
    return "is reserved";
  }
  if (std::find(std::begin(kBuiltIns), std::end(kBuiltIns), name) != std::end(kBuiltIns)) {
    return "is a built-in uniform";
  }
  return {};
}

}  // namespace lp::shaders
