#include "platform/backends/sdl/sdl_paint_context.h"

#include "platform/backends/sdl/sdl_session.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdio>

namespace lp::sdl {
namespace {

// What was current on this thread, made current again at the end.
struct CurrentScope {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  CurrentScope() = default;
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;
  ~CurrentScope() { SDL_GL_MakeCurrent(context != nullptr ? window : nullptr, context); }
};

std::atomic<bool> saidNoContext{false};

// The panel's renderer wants OpenGL 3.0 (a compatibility profile, which
// the driver may raise); a driver without it gets the legacy context,
// which the renderer also draws with.
SDL_GLContext createFor(SDL_Window* window) {
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  if (SDL_GLContext gl = SDL_GL_CreateContext(window)) {
    return gl;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  return SDL_GL_CreateContext(window);
}

}  // namespace

PaintContext::~PaintContext() {
  if (gl_ != nullptr) {
    if (SDL_GL_GetCurrentContext() == gl_) {
      SDL_GL_MakeCurrent(nullptr, nullptr);
    }
    SDL_GL_DeleteContext(gl_);
  }
}

bool PaintContext::paint(SdlWindow& window, WindowPainter& painter) {
  if (window.window == nullptr) {
    return false;
  }
  CurrentScope scope;
  if (gl_ == nullptr && !tried_) {
    tried_ = true;
    // The window's visual was chosen by this format; the context must
    // match it.
    applySurfaceFormat(window.format);
    gl_ = createFor(window.window);
    if (gl_ == nullptr && !saidNoContext.exchange(true)) {
      std::fprintf(stderr, "SDL: could not create a context for a panel (%s); it shows nothing\n", SDL_GetError());
    }
    if (gl_ != nullptr) {
      // A panel's swap must not hold the main thread to the refresh.
      SDL_GL_SetSwapInterval(0);
    }
  }
  if (gl_ == nullptr || SDL_GL_MakeCurrent(window.window, gl_) != 0) {
    return false;
  }
  PaintTarget target;
  SDL_GL_GetDrawableSize(window.window, &target.pixelWidth, &target.pixelHeight);
  int width = 0, height = 0;
  SDL_GetWindowSize(window.window, &width, &height);
  target.width = width;
  target.height = height;
  target.framebuffer = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, target.pixelWidth, target.pixelHeight);
  painter.paint(target);
  painted_ = true;
  SDL_GL_SwapWindow(window.window);
  return true;
}

void PaintContext::release(SdlWindow& window, WindowPainter& painter) {
  if (!painted_ || gl_ == nullptr || window.window == nullptr) {
    return;
  }
  CurrentScope scope;
  if (SDL_GL_MakeCurrent(window.window, gl_) == 0) {
    painter.releasePaintResources();
  }
  painted_ = false;
}

}  // namespace lp::sdl
