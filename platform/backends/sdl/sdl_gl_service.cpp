// The SDL backend's GL service: GLX contexts on GL's own X connection
// (sdl_glx_connection.h), drawing into SDL's windows; through SDL where
// that connection cannot be had (another video driver than X11).
//
// Supports: pixel formats with double buffering, depth, stencil and
// multisample buffers (others attributes are accepted and mean nothing
// here); compatibility-profile contexts at the highest version the driver
// offers (4.6 down to 3.0, then a legacy context, then core 3.3 as a last
// resort); sharing with another context; contexts made before their window
// (against a hidden helper window of the same format); making a context
// current on any thread (Xlib runs with XInitThreads); the swap interval;
// a surface that is not opaque showing the window's background colour
// under its transparent pixels (no pass at all for a frame marked opaque).
// Cannot: change a window's visual after it was made (windows take the
// format of the last context made); composite the background under a core
// profile context's pixels (it then shows what was drawn as it is).
#include "platform/backends/sdl/sdl_gl_service.h"

#include "platform/backends/sdl/background_pass.h"
#include "platform/backends/sdl/sdl_glx_connection.h"
#include "platform/backends/sdl/sdl_session.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace lp::sdl {
namespace {

class SdlPixelFormat final : public GLPixelFormat {
 public:
  SdlPixelFormat(const GLPixelFormatRequest& description, const SurfaceFormat& surface)
      : description_(description), surface_(surface) {}
  GLPixelFormatRequest description() const override { return description_; }
  const SurfaceFormat& surface() const { return surface_; }

 private:
  GLPixelFormatRequest description_;
  SurfaceFormat surface_;
};

class SdlContext final : public GLContext {
 public:
  // One of the two: on GL's own connection, or through SDL.
  GlxConnection* connection = nullptr;
  GLXContext glx = nullptr;
  SDL_GLContext gl = nullptr;
  SurfaceFormat format;
  SDL_Window* helper = nullptr;
  Window helperXid = 0;
  bool compatibility = false;
  // The drawable is set and read where the context is current, and its
  // size read from any thread.
  std::atomic<SdlWindow*> drawable{nullptr};
  std::atomic<int> swapInterval{1};
  // Set when the interval must be given to the driver again (a new
  // interval, or a new drawable: GLX keeps it per drawable).
  std::atomic<bool> intervalDirty{true};
  std::atomic<bool> surfaceOpaque{true};
  // Used where the context is current, at its swaps.
  BackgroundPass background;

  ~SdlContext() override {
    if (connection != nullptr) {
      connection->destroyContext(glx);
    }
    if (gl != nullptr) {
      if (SDL_GL_GetCurrentContext() == gl) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
      }
      SDL_GL_DeleteContext(gl);
    }
  }

  SDL_Window* target() const {
    SdlWindow* window = drawable.load();
    return window != nullptr && window->window != nullptr ? window->window : helper;
  }
  Window targetXid() const {
    SdlWindow* window = drawable.load();
    return window != nullptr && window->window != nullptr && window->xwindow != 0 ? window->xwindow : helperXid;
  }
  bool makeCurrent() {
    if (connection != nullptr) {
      return connection->makeCurrent(targetXid(), glx);
    }
    return SDL_GL_MakeCurrent(target(), gl) == 0;
  }
};

SurfaceFormat surfaceFor(const GLPixelFormatRequest& request) {
  SurfaceFormat format;
  format.doubleBuffer = request.doubleBuffer;
  format.depthSize = request.depthSize;
  format.stencilSize = request.stencilSize;
  // Always alpha: a surface that is not opaque needs it.
  format.alphaSize = 8;
  if (request.sampleBuffers > 0) {
    format.sampleBuffers = 1;
    format.samples = request.samples > 0 ? request.samples : 4;
  }
  return format;
}

// Whatever is current on this thread, put back after a context was made.
struct CurrentGuard {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  ~CurrentGuard() { SDL_GL_MakeCurrent(context != nullptr ? window : nullptr, context); }
};

SDL_GLContext createOn(SDL_Window* helper, bool* compatibility) {
  for (GlVersion v : kCompatibilityVersions) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v.minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    if (SDL_GLContext gl = SDL_GL_CreateContext(helper)) {
      *compatibility = true;
      return gl;
    }
  }
  // A driver without GLX_ARB_create_context: its legacy context is the
  // highest compatibility version it has.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  if (SDL_GLContext gl = SDL_GL_CreateContext(helper)) {
    *compatibility = true;
    return gl;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  *compatibility = false;
  return SDL_GL_CreateContext(helper);
}

class SdlGLService final : public GLService {
 public:
  std::unique_ptr<GLPixelFormat> choosePixelFormat(const GLPixelFormatRequest& request) override {
    Session* s = session();
    if (s == nullptr || !s->videoAvailable()) {
      return nullptr;
    }
    SurfaceFormat surface = surfaceFor(request);
    // A format is real only if a window of it can be made; the probe
    // window stays as the helper for contexts of this format.
    if (s->helperWindow(surface) == nullptr && !surface.doubleBuffer) {
      // Single-buffered visuals are rare; a double-buffered one is a
      // superset for everything the player draws.
      surface.doubleBuffer = true;
    }
    if (s->helperWindow(surface) == nullptr) {
      return nullptr;
    }
    GLPixelFormatRequest description = request;
    description.doubleBuffer = surface.doubleBuffer;
    description.sampleBuffers = surface.sampleBuffers;
    description.samples = surface.samples;
    description.multisample = request.multisample || surface.sampleBuffers > 0;
    description.colorSize = 24;
    description.alphaSize = surface.alphaSize;
    description.depthSize = surface.depthSize;
    description.stencilSize = surface.stencilSize;
    // The only renderer there is counts as the accelerated one.
    description.accelerated = true;
    return std::make_unique<SdlPixelFormat>(description, surface);
  }

  std::unique_ptr<GLContext> createContext(const GLPixelFormat& format, GLContext* share, std::string* error) override {
    auto fail = [error](std::string message) -> std::unique_ptr<GLContext> {
      if (error != nullptr) {
        *error = std::move(message);
      }
      return nullptr;
    };
    Session* s = session();
    if (s == nullptr || !s->videoAvailable()) {
      return fail("SDL: no video, so no OpenGL context");
    }
    const auto& sdlFormat = static_cast<const SdlPixelFormat&>(format);
    auto context = std::make_unique<SdlContext>();
    context->format = sdlFormat.surface();
    context->helper = s->helperWindow(context->format);
    if (context->helper == nullptr) {
      return fail(std::string("SDL: no window for the pixel format (") + SDL_GetError() + ")");
    }
    context->connection = GlxConnection::open(s->xDisplayName());
    context->helperXid = xWindowOf(context->helper);
    if (context->connection != nullptr && context->helperXid != 0) {
      // Making a context on GL's connection leaves what is current alone.
      auto* other = static_cast<SdlContext*>(share);
      context->glx = context->connection->createContext(context->helperXid, other != nullptr ? other->glx : nullptr,
                                                        &context->compatibility);
      if (context->glx == nullptr) {
        return fail("SDL: could not create an OpenGL context on its X connection");
      }
      s->setWindowFormat(context->format);
      return context;
    }
    context->connection = nullptr;
    CurrentGuard guard;
    applySurfaceFormat(context->format);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share != nullptr ? 1 : 0);
    if (share != nullptr) {
      auto* other = static_cast<SdlContext*>(share);
      if (SDL_GL_MakeCurrent(other->helper, other->gl) != 0) {
        return fail(std::string("SDL: could not reach the context to share with (") + SDL_GetError() + ")");
      }
    }
    context->gl = createOn(context->helper, &context->compatibility);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (context->gl == nullptr) {
      return fail(std::string("SDL: could not create an OpenGL context (") + SDL_GetError() + ")");
    }
    // The player makes its context first and its window next: windows
    // from now on get this context's visual.
    s->setWindowFormat(context->format);
    return context;
  }

  bool makeCurrent(GLContext& context) override {
    auto& c = static_cast<SdlContext&>(context);
    if (!c.makeCurrent()) {
      return false;
    }
    c.intervalDirty = true;
    return true;
  }

  void releaseCurrent(GLContext& context) override {
    auto& c = static_cast<SdlContext&>(context);
    if (c.connection != nullptr) {
      if (c.connection->currentContext() == c.glx) {
        c.connection->releaseCurrent();
      }
    } else if (SDL_GL_GetCurrentContext() == c.gl) {
      SDL_GL_MakeCurrent(nullptr, nullptr);
    }
  }

  void attachDrawable(GLContext& context, NativeWindow* window) override {
    auto& c = static_cast<SdlContext&>(context);
    auto* sdlWindow = static_cast<SdlWindow*>(window);
    if (sdlWindow != nullptr && sdlWindow->window != nullptr && !(sdlWindow->format == c.format)) {
      std::fprintf(stderr, "SDL: a window made for another pixel format gets this context; it may not draw\n");
    }
    c.drawable = sdlWindow;
    c.makeCurrent();
    c.intervalDirty = true;
  }

  void updateDrawable(GLContext&) override {
    // A GLX window drawable follows its window's size by itself.
  }

  void swapBuffers(GLContext& context, bool opaqueFrame) override {
    auto& c = static_cast<SdlContext&>(context);
    SdlWindow* window = c.drawable.load();
    if (window == nullptr || window->window == nullptr) {
      return;
    }
    if (c.intervalDirty.exchange(false)) {
      if (c.connection != nullptr) {
        c.connection->setSwapInterval(window->xwindow, c.swapInterval.load());
      } else {
        SDL_GL_SetSwapInterval(c.swapInterval.load());
      }
    }
    // Under an opaque frame the background would change no pixel.
    if (c.compatibility && !c.surfaceOpaque.load() && window->composeBackground.load() && !opaqueFrame) {
      int width = 0, height = 0;
      SDL_GL_GetDrawableSize(window->window, &width, &height);
      const float alpha = window->backgroundRGBA[3].load();
      c.background.draw(0, window->backgroundRGBA[0].load() * alpha, window->backgroundRGBA[1].load() * alpha,
                        window->backgroundRGBA[2].load() * alpha, alpha, width, height);
    }
    if (c.connection != nullptr && window->xwindow != 0) {
      c.connection->swap(window->xwindow);
    } else {
      SDL_GL_SwapWindow(window->window);
    }
  }

  unsigned defaultFramebuffer(GLContext&) override { return 0; }

  CGSize drawableSize(GLContext& context) override {
    auto& c = static_cast<SdlContext&>(context);
    SdlWindow* window = c.drawable.load();
    if (window == nullptr || window->window == nullptr) {
      return CGSize{0, 0};
    }
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window->window, &width, &height);
    return CGSize{static_cast<double>(width), static_cast<double>(height)};
  }

  void setSwapInterval(GLContext& context, int interval) override {
    auto& c = static_cast<SdlContext&>(context);
    c.swapInterval = interval != 0 ? 1 : 0;
    c.intervalDirty = true;
  }

  void setSurfaceOpaque(GLContext& context, bool opaque) override {
    static_cast<SdlContext&>(context).surfaceOpaque = opaque;
  }
};

}  // namespace

std::unique_ptr<GLService> make_sdl_gl_service() { return std::make_unique<SdlGLService>(); }

}  // namespace lp::sdl
