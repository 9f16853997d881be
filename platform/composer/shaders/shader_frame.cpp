#include "platform/composer/shaders/shader_frame.h"

#include <ctime>

namespace lp::shaders {

Vec4 localDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = when.time_since_epoch();
  const double fraction =
      std::chrono::duration<double>(sinceEpoch - std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch)).count();
  const double ofDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + (fraction > 0 ? fraction : 0);
  return Vec4{static_cast<float>(local.tm_year + 1900), static_cast<float>(local.tm_mon + 1),
              static_cast<float>(local.tm_mday), static_cast<float>(ofDay)};
}

Vec4 frameDate(const ShaderFrame& frame) {
  return frame.date ? *frame.date : localDate(std::chrono::system_clock::now());
}

}  // namespace lp::shaders
