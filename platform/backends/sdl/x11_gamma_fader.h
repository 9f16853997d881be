// Display fades through the gamma ramps of every XRandR CRTC.
//
// The fader keeps an X connection of its own, so that an asynchronous fade
// runs on its own thread without sharing SDL's connection. The ramps found
// when the fader was made are the "normal" picture; a blend of 0 puts them
// back exactly, and so does destroying the fader.
#pragma once

#include <memory>
#include <string>

namespace lp::sdl {

class X11GammaFader final {
 public:
  // A fader for the X display `displayName` (SDL's), or nullptr when the
  // server has no CRTC whose gamma can be set (Xvfb, Wayland, no RandR).
  static std::unique_ptr<X11GammaFader> create(const std::string& displayName);
  ~X11GammaFader();
  X11GammaFader(const X11GammaFader&) = delete;
  X11GammaFader& operator=(const X11GammaFader&) = delete;

  // Main thread. Blends from `startBlend` to `endBlend` (0 normal, 1 the
  // solid colour) over `seconds`. Synchronous: returns when done.
  // Otherwise returns at once; a later fade replaces a running one.
  void fade(double seconds, double startBlend, double endBlend, double red, double green, double blue,
            bool synchronous);

 private:
  struct State;
  explicit X11GammaFader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace lp::sdl
