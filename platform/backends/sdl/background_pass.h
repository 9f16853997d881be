// The window's background under the transparent pixels of a surface that
// is not opaque, drawn into the frame just before it is presented (the
// "destination over" rule), as the platform's window server composites a
// window's background under such a surface. Plain OpenGL of a
// compatibility profile: nothing here needs SDL or X11.
#pragma once

namespace lp::sdl {

class BackgroundPass {
 public:
  BackgroundPass() = default;
  BackgroundPass(const BackgroundPass&) = delete;
  BackgroundPass& operator=(const BackgroundPass&) = delete;
  // The program goes with the context that made it (or with the last
  // context sharing its objects), so nothing is deleted here.
  ~BackgroundPass() = default;

  // Thread where the context is current; `framebuffer` is the window's (0
  // for a window system's own), `width` x `height`. Puts the colour
  // (premultiplied by its alpha) under what it holds, in one blended draw of a program of its own:
  // a pixel of alpha A gets A of itself and 1 - A of the colour. The
  // framebuffer and program bindings, viewport, blending, colour mask and
  // the depth, stencil, scissor, cull-face and alpha tests are as they were
  // afterwards; the draw assumes polygons are filled and nothing clips
  // them (the fixed-function switches the player never turns on). The
  // program is made on the first call; a driver that will not build it is
  // said once on standard error and the pass does nothing from then on.
  void draw(unsigned framebuffer, float red, float green, float blue, float alpha, int width, int height);

 private:
  unsigned program();

  unsigned program_ = 0;
  int color_ = -1;
  bool failed_ = false;
};

}  // namespace lp::sdl
