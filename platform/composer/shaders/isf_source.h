// Turns an ISF document into GLSL that this context compiles.
//
// The generated stages declare the built-in uniforms (PASSINDEX,
// RENDERSIZE, TIME, TIMEDELTA, DATE, FRAMEINDEX), one uniform per input,
// and for every image (image and audio inputs, pass targets, persistent
// buffers, imported images) a sampler2D with `_NAME_imgRect` (the image's
// rectangle in normalised texture coordinates), `_NAME_imgSize` (pixels)
// and `_NAME_flip` (rows stored top first). IMG_PIXEL and its kin become
// calls on those; version 1 names become their version 2 forms; the
// author's #version gives way to the dialect's, and gl_FragColor to an out
// variable. The vertex stage is the author's .vs or a default that calls
// isf_vertShaderInit(), which places the pass quad and sets the varying
// isf_FragNormCoord ((0,0) lower left, (1,1) upper right).
//
// The quad needs no vertex attributes: draw four vertices as a triangle
// strip with any vertex array bound.
#pragma once

#include <string>
#include <vector>

#include "platform/composer/shaders/glsl_dialect.h"
#include "platform/composer/shaders/isf_document.h"
#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shader_sources.h"

namespace lp::shaders {

// Every image the shader can sample, in texture-unit order: image-typed
// inputs, then distinct pass targets, then extra buffers, then imported
// images.
std::vector<std::string> isfImageNames(const IsfDocument& document);
// Whether the image named `name` is a cube map: a cube input, or an
// IMPORTED cube of six files.
bool isfImageIsCube(const IsfDocument& document, std::string_view name);

struct IsfSourceOptions {
  // Shaders written for the older GLSL that ISF hosts compiled them with
  // name variables with words that newer GLSL reserves ("filter",
  // "sample", "input"...); this renames every such word of the source,
  // which is how a second attempt at compiling one goes.
  bool renameReservedWords = false;
};

// Fails, naming the file line, when an IMG_ function names something that
// is no image of the shader.
Result<ShaderSources> generateIsfSources(const IsfDocument& document, const GlslDialect& dialect,
                                         IsfSourceOptions options = {});

}  // namespace lp::shaders
