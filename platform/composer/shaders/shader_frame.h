// What a shader renderer is told about one frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/composer/shaders/shader_value.h"

namespace lp::shaders {

struct ShaderFrame {
  int width = 0;  // output size in pixels
  int height = 0;
  double time = 0.0;         // seconds on the composition's clock
  std::optional<Vec4> date;  // (year, month 1-12, day, seconds of the day); the local date now when absent
  double frameRate = 0.0;    // frames per second when the caller knows it; else derived from the time step
  // A shared clock's session beat count, the beat within its phase quantum
  // and its tempo in beats a minute; all 0 without one.
  double beat = 0.0;
  double phase = 0.0;
  double tempo = 0.0;
};

// What a renderer carries from one frame to the next: how many it has
// rendered and the time of the last, from which the time step comes.
class FrameClock {
 public:
  // Seconds since the previous frame; 0 on the first.
  double timeDelta(const ShaderFrame& frame) const { return count_ == 0 ? 0.0 : frame.time - lastTime_; }
  // The number of the coming frame, from 0, as a GLSL int holds it.
  int frameIndex() const { return static_cast<int>(count_ & 0x7fffffff); }
  // Frames rendered so far.
  std::uint64_t count() const { return count_; }
  // Counts `frame` as rendered.
  void advance(const ShaderFrame& frame) {
    lastTime_ = frame.time;
    ++count_;
  }

 private:
  std::uint64_t count_ = 0;
  double lastTime_ = 0.0;
};

// The frame's date, else the local date now.
Vec4 frameDate(const ShaderFrame& frame);

// (year, month 1-12, day of month, seconds since local midnight) of `when`
// in local time, as both ISF's DATE and Shadertoy's iDate want it.
Vec4 localDate(std::chrono::system_clock::time_point when);

}  // namespace lp::shaders
