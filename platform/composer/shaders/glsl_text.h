// Text surgery on GLSL sources written for other hosts, shared by the ISF
// and Shadertoy source generators. Everything here keeps the number of
// lines, so that compile errors still point at the author's lines.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace lp::shaders {

struct SeparatedGlsl {
  std::string extensions;  // the #extension lines, each ending in '\n'
  std::string body;        // the source with #version and #extension lines blanked
};

// The generated source chooses its own #version, and GLSL wants #extension
// before any declaration, so both directives are lifted out of the body.
SeparatedGlsl separateDirectives(std::string_view source);

// `source` again line by line, each line replaced by what `edit(line)`
// answers (empty to blank it); every line break stays where it was.
std::string rewriteLines(std::string_view source, const std::function<std::string_view(std::string_view)>& edit);

// Calls `visit(identifier, offset)` for every identifier outside comments,
// in order.
void forEachIdentifier(std::string_view source, const std::function<void(std::string_view, std::size_t)>& visit);

// Replaces whole identifiers outside comments: {"gl_FragColor",
// "isf_FragColor"} changes that name but neither "my_gl_FragColor" nor a
// mention in a comment.
std::string replaceIdentifiers(std::string_view source,
                               std::span<const std::pair<std::string_view, std::string_view>> replacements);

// Whether the line holding `offset` is a preprocessor line.
bool onDirectiveLine(std::string_view source, std::size_t offset);

// The 1-based line of `offset` in `source`.
int lineOf(std::string_view source, std::size_t offset);

// Whether a fragment source gives its output `output` an alpha of exactly 1
// at every pixel, as far as its text shows without running it: every
// mention of `output` is a plain assignment of a vec4 constructor whose
// last argument is the literal 1 ("vec4(rgb, 1.0)", "vec4(r, g, b, 1.)",
// "vec4(1.0)"), one of them a statement of main's own block that runs
// whatever the conditions (not after an if or an #if), main returns only at
// its end, and nothing discards or writes gl_FragData. Anything else
// (an alpha that is computed, a macro, a swizzled write, an out parameter)
// answers false.
bool writesOnlyOpaqueAlpha(std::string_view source, std::string_view output);

}  // namespace lp::shaders
