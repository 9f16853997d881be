// Shadertoy's iMouse, worked out frame by frame from the pointer.
//
// In pixels, origin at the lower left: xy is where the pointer was during
// the last drag with the button down; abs(zw) is where the last click
// happened; z is positive while the button is down and w only on the frame
// of the click. Before any click everything is 0.
#pragma once

#include "platform/composer/shaders/shader_value.h"

namespace lp::shaders {

// The pointer as the caller sees it on one frame.
struct MouseState {
  float x = 0.0f;  // pixels from the left edge
  float y = 0.0f;  // pixels from the bottom edge
  bool down = false;
};

class ShadertoyMouse {
 public:
  // Moves to the next frame with the pointer in `state`; returns iMouse
  // for that frame.
  Vec4 advance(const MouseState& state);
  // iMouse of the latest frame.
  Vec4 value() const { return value_; }

 private:
  Vec2 position_;
  Vec2 click_;
  bool wasDown_ = false;
  Vec4 value_;
};

}  // namespace lp::shaders
