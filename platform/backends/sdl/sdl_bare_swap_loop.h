// A bare SDL2 frame, for the benchmark that weighs the platform layer's
// frame against it: one window, one context, clear, swap, drain events.
// No SDL types here, so that the benchmark includes no SDL header.
#pragma once

#include <memory>

namespace lp::sdl {

class BareSwapLoop {
 public:
  // A shown window of `width` x `height` with a context current on the
  // calling thread, swap interval 0. Null when SDL cannot make them.
  // Needs SDL's video started (the SDL backend installed).
  static std::unique_ptr<BareSwapLoop> create(int width, int height);
  ~BareSwapLoop();
  BareSwapLoop(const BareSwapLoop&) = delete;
  BareSwapLoop& operator=(const BareSwapLoop&) = delete;

  // Makes the context current here again (after another one was).
  void makeCurrent();
  // One frame: clear to a colour, swap, and poll every pending event.
  void frame(float red);

 private:
  struct State;
  explicit BareSwapLoop(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace lp::sdl
