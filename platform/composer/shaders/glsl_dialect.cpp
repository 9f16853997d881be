#include "platform/composer/shaders/glsl_dialect.h"

#include <cstdio>

#include "platform/composer/shaders/gl_api.h"

namespace lp::shaders {

std::string GlslDialect::versionLine() const {
  return "#version " + std::to_string(version) + (compatibility ? " compatibility" : " core");
}

Result<GlslDialect> detectGlslDialect() {
  const auto* versionText = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (versionText == nullptr) {
    return Failure{"GL: no current OpenGL context"};
  }
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major * 10 + minor < 33) {
    return Failure{std::string("GL: OpenGL 3.3 is needed, the context offers ") + versionText};
  }
  int glslMajor = 0;
  int glslMinor = 0;
  const auto* glslText = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  if (glslText == nullptr || std::sscanf(glslText, "%d.%d", &glslMajor, &glslMinor) != 2) {
    glslMajor = 3;
    glslMinor = 30;
  }
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  GlslDialect dialect;
  dialect.version = glslMajor * 100 + glslMinor >= 450 ? 450 : 330;
  dialect.compatibility = (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
  return dialect;
}

Result<GlslDialect> chooseGlslDialect(const std::optional<GlslDialect>& wanted) {
  if (wanted) {
    return *wanted;
  }
  return detectGlslDialect();
}

}  // namespace lp::shaders
