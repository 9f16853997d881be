// What a shader renderer is told about one frame.
#pragma once

#include <chrono>
#include <optional>

#include "platform/composer/shaders/shader_value.h"

namespace lp::shaders {

struct ShaderFrame {
    int width = 0;  // output size in pixels
    int height = 0;
    double time = 0.0;       // seconds on the composition's clock
    std::optional<Vec4> date; // (year, month 1-12, day, seconds of the day); the local date now when absent
    double frameRate = 0.0;   // frames per second when the caller knows it; else derived from the time step
};

// (year, month 1-12, day of month, seconds since local midnight) of `when`
// in local time, as both ISF's DATE and Shadertoy's iDate want it.
Vec4 localDate(std::chrono::system_clock::time_point when);

} // namespace lp::shaders
