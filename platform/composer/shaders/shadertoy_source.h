// Turns Shadertoy-style GLSL (a `mainImage(out vec4, in vec2)` function)
// into a program for this context.
//
// The generated fragment stage declares iResolution, iTime (with the older
// name iGlobalTime as an alias), iTimeDelta, iFrameRate, iFrame,
// iChannelTime[4], iChannelResolution[4], iMouse, iChannel0..3, iDate and
// iSampleRate, and a main that calls mainImage with gl_FragCoord.xy.
// Declarations of those uniforms in the pasted source are dropped, since
// hosts differ on whether the author writes them.
#pragma once

#include <string_view>

#include "platform/composer/shaders/glsl_dialect.h"
#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shader_sources.h"

namespace lp::shaders {

struct ShadertoySourceOptions {
    bool opaque = true; // write alpha 1, as most shaders expect
};

// Fails when the source has no mainImage.
Result<ShaderSources> generateShadertoySources(std::string_view source, const GlslDialect& dialect,
                                               ShadertoySourceOptions options = {});

} // namespace lp::shaders
