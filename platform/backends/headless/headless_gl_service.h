// The headless GL service, for tests: real OpenGL (Mesa through EGL, see
// egl_offscreen_context.h) with offscreen drawables that tests read back.
//
// Supports: pixel formats with double buffering, depth up to 32 bits,
// stencil up to 8, multisampling up to setMaxSamples() samples (4 by
// default; the renderer, software or not, counts as accelerated);
// compatibility-profile contexts at the highest version, with sharing; a
// drawable per context: a framebuffer object of its window's pixel size
// (the "back buffer", multisampled when the format is) plus a single-sample
// "front buffer" that each swap resolves the back buffer into; swap
// interval and surface opacity, recorded.
// Cannot: show anything, or wait for a refresh (swaps return at once).
//
// Window sizes: the headless window system tells this service the pixel
// size of each window's content (setWindowPixelSize) when it makes or
// resizes one; a window it was never told of has no drawable (0 x 0).
//
// Each function works on the installed headless backend (installing it
// first) and asserts under another one.
#pragma once

#include "platform/graphics/cgl_context.h"

#include <cstdint>
#include <vector>

namespace lp {
struct NativeWindow;
}

namespace lp::headless {

// Any thread. The content size in pixels of `window` from now on (a later
// CGL update follows it); 0 x 0 forgets the window.
void setWindowPixelSize(const NativeWindow* window, int width, int height);

// Any thread. The most samples a pixel format may ask for; more gives no
// format. 0 turns multisampling off altogether.
void setMaxSamples(int samples);

// Pixels read back, RGBA 8 bits each, rows bottom-up as GL gives them.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // The pixel at (x, y), y counted from the bottom; {0,0,0,0} outside.
  std::uint32_t at(int x, int y) const;  // 0xRRGGBBAA
};

// Calling thread: makes `ctx` current here when it is not (the usual rule,
// so another thread must have let go of it) and reads its back buffer
// (what has been drawn since the last swap and not cleared) or its front
// buffer (what the last swap presented). Empty without a drawable.
Pixels readDrawablePixels(CGLContextObj ctx);
Pixels readPresentedPixels(CGLContextObj ctx);

// Any thread. Swaps so far of `ctx`'s drawable, and the values the service
// was given for the swap interval and surface opacity.
int presentCount(CGLContextObj ctx);
int swapInterval(CGLContextObj ctx);
bool surfaceOpaque(CGLContextObj ctx);
// Any thread. Whether the last swap's frame came marked opaque
// (lp::cgl::setFrameOpaque); false before the first.
bool presentedFrameOpaque(CGLContextObj ctx);

}  // namespace lp::headless
