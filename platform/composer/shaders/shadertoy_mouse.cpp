#include "platform/composer/shaders/shadertoy_mouse.h"

namespace lp::shaders {

Vec4 ShadertoyMouse::advance(const MouseState& state) {
  bool clicked = false;
  if (state.down) {
    position_ = {state.x, state.y};
    if (!wasDown_) {
      click_ = position_;
      clicked = true;
    }
  }
  wasDown_ = state.down;
  // 0 - x rather than -x, so that "no click yet" stays +0.
  value_ = {position_.x, position_.y, state.down ? click_.x : 0.0f - click_.x, clicked ? click_.y : 0.0f - click_.y};
  return value_;
}

}  // namespace lp::shaders
