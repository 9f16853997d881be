#include "platform/composer/shaders/shader_value.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace lp::shaders {

std::uint64_t nextTextureGeneration() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool ShaderValue::toBool() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(data_);
    case Kind::Int:
      return std::get<int>(data_) != 0;
    case Kind::Float:
      return std::get<float>(data_) != 0.0f;
    default:
      return false;
  }
}

int ShaderValue::toInt() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(data_) ? 1 : 0;
    case Kind::Int:
      return std::get<int>(data_);
    case Kind::Float: {
      const float f = std::get<float>(data_);
      if (!std::isfinite(f)) {
        return 0;
      }
      const double rounded = std::round(static_cast<double>(f));
      if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
      }
      if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
      }
      return static_cast<int>(rounded);
    }
    default:
      return 0;
  }
}

float ShaderValue::toFloat() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(data_) ? 1.0f : 0.0f;
    case Kind::Int:
      return static_cast<float>(std::get<int>(data_));
    case Kind::Float:
      return std::get<float>(data_);
    default:
      return 0.0f;
  }
}

Vec2 ShaderValue::toVec2() const { return kind() == Kind::Vec2 ? std::get<Vec2>(data_) : Vec2{}; }

Vec4 ShaderValue::toVec4() const { return kind() == Kind::Vec4 ? std::get<Vec4>(data_) : Vec4{}; }

ImageRef ShaderValue::toImage() const { return kind() == Kind::Image ? std::get<ImageRef>(data_) : ImageRef{}; }

}  // namespace lp::shaders
