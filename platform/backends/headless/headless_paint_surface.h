// The GL side of a painted headless window (a panel): an offscreen context
// of the window's own and a framebuffer of its content's pixel size, which
// the painter draws into and a test reads back.
//
// Every member runs on the main thread, makes the surface's context
// current for its work and then puts back whatever was current there
// before, so the graphics layer's idea of the current context holds.
#pragma once

#include <memory>

#include "platform/appkit/windows/window_system.h"
#include "platform/backends/headless/headless_gl_service.h"

namespace lp::headless {

class PaintSurface final {
 public:
  PaintSurface();
  ~PaintSurface();
  PaintSurface(const PaintSurface&) = delete;
  PaintSurface& operator=(const PaintSurface&) = delete;

  // Draws with `painter` at this content size (points) and pixel size;
  // false when there is no GL (said once on stderr) or no pixels.
  bool paint(WindowPainter& painter, double width, double height, int pixelWidth, int pixelHeight);
  // Lets `painter` free what it made here, if it ever painted here.
  void release(WindowPainter& painter);
  // What the last paint left, bottom row first; empty before one.
  Pixels read();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lp::headless
