// The GL context of a painted SDL window (a panel), and painting with it.
//
// The context is the window's alone: made on the window itself with the
// window's pixel format, at the first paint, and never handed to the GL
// service, so the player's contexts and the display link's thread never
// meet it. Every member runs on the main thread and puts back the context
// that was current there before.
#pragma once

#include "platform/appkit/windows/window_system.h"

#include <SDL.h>

namespace lp::sdl {

struct SdlWindow;

class PaintContext final {
 public:
  PaintContext() = default;
  ~PaintContext();
  PaintContext(const PaintContext&) = delete;
  PaintContext& operator=(const PaintContext&) = delete;

  // Draws `window` with `painter` and presents it; false when the window
  // shows nothing or no context could be made (said once on stderr).
  bool paint(SdlWindow& window, WindowPainter& painter);
  // Lets `painter` free what it made here, if it ever painted here.
  void release(SdlWindow& window, WindowPainter& painter);

 private:
  SDL_GLContext gl_ = nullptr;
  bool tried_ = false;
  bool painted_ = false;
};

}  // namespace lp::sdl
