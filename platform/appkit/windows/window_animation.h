// A short animation driven by the main run loop's timers: a step function
// called with the progress (0 < p <= 1, eased in and out) about sixty times
// a second until the duration has passed, the last call with exactly 1.
// Time is read from lp::monotonicSeconds(), so a test that drives the run
// loop's clock drives the animation too. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/ns_timer.h"

namespace lp::appkit {

class Animation {
 public:
  using Step = std::function<void(double progress)>;

  // Starts at once; the first step comes with the first tick.
  static std::shared_ptr<Animation> start(double durationSeconds, Step step);
  ~Animation();

  // No more steps; the value stays where the last step left it.
  void cancel();
  bool isRunning() const;

 private:
  Animation() = default;
  void tick();

  double start_ = 0;
  double duration_ = 0;
  Step step_;
  Ref<NSTimer> timer_;
};

}  // namespace lp::appkit
