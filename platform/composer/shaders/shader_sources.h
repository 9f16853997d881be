// The two stages of a generated GLSL program.
#pragma once

#include <string>

namespace lp::shaders {

struct ShaderSources {
  std::string vertex;
  std::string fragment;
};

}  // namespace lp::shaders
