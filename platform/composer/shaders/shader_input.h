// What a shader says about one of its inputs: enough for the composer to
// publish a port with a type, a display name, a default and a range.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/composer/shaders/shader_value.h"

namespace lp::shaders {

enum class InputType {
  Event,     // bool uniform, true on exactly one frame after a trigger
  Bool,      // bool
  Long,      // int; a menu when `values` is not empty
  Float,     // float
  Point2D,   // vec2
  Color,     // vec4, RGBA in 0..1
  Image,     // sampler2D
  Audio,     // sampler2D, one row per channel, samples centred on 0.5
  AudioFFT,  // sampler2D, one row per channel, one column per bin
  Cube,      // samplerCube
};

// The lower-case name used in shader headers ("point2D", "audioFFT").
std::string_view inputTypeName(InputType type);
// The type named `name`, compared without regard to case; nullopt when
// unknown.
std::optional<InputType> inputTypeFromName(std::string_view name);
// Image, Audio, AudioFFT and Cube: the types that become textures.
bool isImageType(InputType type);

struct InputInfo {
  std::string name;   // the GLSL identifier, and the port key
  std::string label;  // for display; the name when the header gives none
  InputType type = InputType::Float;

  // Values of the kind that matches `type` (Bool for events and bools,
  // Int, Float, Vec2, Vec4). `defaultValue` is always set for those types:
  // the header's DEFAULT, else the first of VALUES for a menu, else the
  // zero value moved into [min, max] (opaque black for a colour). The
  // others are None when the header gives nothing usable. Images have
  // none of them, except that for Audio and AudioFFT `maxValue` is the
  // number of samples or bins wanted (Int), when given.
  ShaderValue defaultValue;
  ShaderValue minValue;
  ShaderValue maxValue;
  ShaderValue identityValue;

  // Long menus: the values and, in the same order, their labels (either
  // may be shorter than the other in a careless header).
  std::vector<int> values;
  std::vector<std::string> labels;
};

}  // namespace lp::shaders
