#include "platform/appkit/windows/window_animation.h"

#include <algorithm>

namespace lp::appkit {

std::shared_ptr<Animation> Animation::start(double durationSeconds, Step step) {
  std::shared_ptr<Animation> animation(new Animation());
  animation->start_ = lp::monotonicSeconds();
  animation->duration_ = std::max(durationSeconds, 0.0);
  animation->step_ = std::move(step);
  // The timer holds the animation weakly: whoever started it decides how
  // long it may live, and dropping it stops the steps.
  std::weak_ptr<Animation> weak = animation;
  animation->timer_ = NSTimer::scheduledTimer(1.0 / 60.0, true, [weak](NSTimer* timer) {
    if (auto self = weak.lock()) {
      self->tick();
    } else {
      timer->invalidate();
    }
  });
  return animation;
}

Animation::~Animation() { cancel(); }

void Animation::cancel() {
  if (timer_) {
    timer_->invalidate();
    timer_ = nullptr;
  }
}

bool Animation::isRunning() const { return timer_ && timer_->isValid(); }

void Animation::tick() {
  const double elapsed = lp::monotonicSeconds() - start_;
  const double linear = duration_ > 0 ? std::clamp(elapsed / duration_, 0.0, 1.0) : 1.0;
  const bool last = linear >= 1.0;
  // Keep the step alive through the call even if it cancels this animation.
  Step step = step_;
  if (last) cancel();
  step(last ? 1.0 : linear * linear * (3.0 - 2.0 * linear));
}

}  // namespace lp::appkit
