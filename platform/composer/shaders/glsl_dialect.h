// The GLSL version and profile the shader core writes its sources in.
//
// 450 is preferred: shaders in the wild lean on GLSL 4 conveniences
// (implicit int-to-float conversions, uint bit operations). 330 is the
// fall-back for contexts without GLSL 4.50.
#pragma once

#include <optional>
#include <string>

#include "platform/composer/shaders/result.h"

namespace lp::shaders {

struct GlslDialect {
  int version = 450;          // 450 or 330
  bool compatibility = true;  // the context keeps the old built-ins

  // "#version 450 compatibility" or "#version 330 core".
  std::string versionLine() const;
};

// Looks at the context current on the calling thread. Fails, with one line,
// when there is no context or it is older than OpenGL 3.3.
Result<GlslDialect> detectGlslDialect();

// `wanted` when given, else what the current context offers (as
// detectGlslDialect): how a renderer settles on the GLSL it writes.
Result<GlslDialect> chooseGlslDialect(const std::optional<GlslDialect>& wanted);

}  // namespace lp::shaders
