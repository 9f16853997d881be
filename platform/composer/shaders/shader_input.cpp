#include "platform/composer/shaders/shader_input.h"

#include <array>
#include <utility>

#include "platform/composer/shaders/ascii_text.h"

namespace lp::shaders {
namespace {

constexpr std::array<std::pair<InputType, std::string_view>, 10> kTypeNames{{
    {InputType::Event, "event"},
    {InputType::Bool, "bool"},
    {InputType::Long, "long"},
    {InputType::Float, "float"},
    {InputType::Point2D, "point2D"},
    {InputType::Color, "color"},
    {InputType::Image, "image"},
    {InputType::Audio, "audio"},
    {InputType::AudioFFT, "audioFFT"},
    {InputType::Cube, "cube"},
}};

}  // namespace

std::string_view inputTypeName(InputType type) {
  for (const auto& [t, name] : kTypeNames) {
    if (t == type) {
      return name;
    }
  }
  return "unknown";
}

std::optional<InputType> inputTypeFromName(std::string_view name) {
  for (const auto& [t, typeName] : kTypeNames) {
    if (equalsIgnoringCase(name, typeName)) {
      return t;
    }
  }
  return std::nullopt;
}

bool isImageType(InputType type) {
  return type == InputType::Image || type == InputType::Audio || type == InputType::AudioFFT || type == InputType::Cube;
}

}  // namespace lp::shaders
