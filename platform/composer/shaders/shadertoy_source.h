// Turns Shadertoy-style GLSL (a `mainImage(out vec4, in vec2)` function,
// `mainCubemap(out vec4, in vec2, in vec3, in vec3)` for Cube A) into a
// program for this context, one pass at a time.
//
// The generated fragment stage declares iResolution, iTime (with the older
// name iGlobalTime as an alias), iTimeDelta, iFrameRate, iFrame,
// iChannelTime[4], iChannelResolution[4], iMouse, iChannel0..3 (sampler2D,
// or samplerCube for a cube channel), iDate and iSampleRate, then the
// program's Common code, the pass, and a main that calls mainImage with
// gl_FragCoord.xy (or mainCubemap with the face's ray; the face's basis is
// the uniform shadertoy_CubeFace). Declarations of those uniforms in the
// pasted source are dropped, since hosts differ on whether the author
// writes them. A source with a main of its own (as glslCanvas and
// glslViewer shaders are written, with their u_resolution, u_time and
// u_mouse) keeps it and gets no generated one; its gl_FragColor becomes
// an out variable. Common code counts as source string 2 in compile
// logs, the generated main as 1.
#pragma once

#include <string_view>

#include "platform/composer/shaders/glsl_dialect.h"
#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shader_sources.h"
#include "platform/composer/shaders/shadertoy_program.h"

namespace lp::shaders {

struct ShadertoySourceOptions {
  bool opaque = true;  // the Image pass writes alpha 1, as most shaders expect
};

// Whether `source` has a main of its own instead of mainImage.
bool hasOwnMain(std::string_view source);

// Whether the program's Image pass, generated with `options`, gives every
// pixel it draws alpha 1, as far as the text tells: its alpha is forced
// (options.opaque with mainImage), or a main of its own writes only alpha
// 1 (see writesOnlyOpaqueAlpha); and neither the pass nor Common discards.
bool imagePassOpaque(const ShadertoyProgram& program, ShadertoySourceOptions options = {});

// Fails when the pass has neither its entry point nor a main.
Result<ShaderSources> generateShadertoyPassSources(const ShadertoyProgram& program, std::size_t passIndex,
                                                   const GlslDialect& dialect, ShadertoySourceOptions options = {});
// The one pass of a source on its own.
Result<ShaderSources> generateShadertoySources(std::string_view source, const GlslDialect& dialect,
                                               ShadertoySourceOptions options = {});

}  // namespace lp::shaders
