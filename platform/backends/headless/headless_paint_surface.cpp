#include "platform/backends/headless/headless_paint_surface.h"

#include "platform/backends/headless/egl_offscreen_context.h"

#include <EGL/egl.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace lp::headless {
namespace {

// Whatever EGL had current on this thread comes back when the scope ends.
class CurrentScope {
 public:
  explicit CurrentScope(EglOffscreenContext& mine)
      : mine_(mine),
        display_(eglGetCurrentDisplay()),
        context_(eglGetCurrentContext()),
        draw_(eglGetCurrentSurface(EGL_DRAW)),
        read_(eglGetCurrentSurface(EGL_READ)) {
    ok_ = mine_.makeCurrent();
  }
  ~CurrentScope() {
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, draw_, read_, context_);
    } else {
      mine_.releaseCurrent();
    }
  }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;
  bool ok() const { return ok_; }

 private:
  EglOffscreenContext& mine_;
  EGLDisplay display_;
  EGLContext context_;
  EGLSurface draw_;
  EGLSurface read_;
  bool ok_ = false;
};

std::atomic<bool> saidNoGL{false};

}  // namespace

struct PaintSurface::State {
  std::unique_ptr<EglOffscreenContext> context;
  bool triedContext = false;
  bool painted = false;
  GLuint framebuffer = 0;
  GLuint color = 0;
  int width = 0;
  int height = 0;

  EglOffscreenContext* ensureContext() {
    if (!triedContext) {
      triedContext = true;
      std::string error;
      context = EglOffscreenContext::create(nullptr, &error);
      if (!context && !saidNoGL.exchange(true)) {
        std::fprintf(stderr, "headless: panels draw nothing (%s)\n", error.c_str());
      }
    }
    return context.get();
  }

  // Context current: a framebuffer of the size, bound.
  void size(int w, int h) {
    if (framebuffer == 0 || w != width || h != height) {
      freeFramebuffer();
      glGenFramebuffers(1, &framebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glGenRenderbuffers(1, &color);
      glBindRenderbuffer(GL_RENDERBUFFER, color);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
      width = w;
      height = h;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  }

  void freeFramebuffer() {
    if (framebuffer != 0) {
      glDeleteFramebuffers(1, &framebuffer);
    }
    if (color != 0) {
      glDeleteRenderbuffers(1, &color);
    }
    framebuffer = color = 0;
    width = height = 0;
  }
};

PaintSurface::PaintSurface() : state_(std::make_unique<State>()) {}

PaintSurface::~PaintSurface() {
  if (state_->context) {
    CurrentScope scope(*state_->context);
    if (scope.ok()) {
      state_->freeFramebuffer();
    }
  }
}

bool PaintSurface::paint(WindowPainter& painter, double width, double height, int pixelWidth, int pixelHeight) {
  EglOffscreenContext* context = state_->ensureContext();
  if (!context || pixelWidth <= 0 || pixelHeight <= 0) {
    return false;
  }
  CurrentScope scope(*context);
  if (!scope.ok()) {
    return false;
  }
  state_->size(pixelWidth, pixelHeight);
  glViewport(0, 0, pixelWidth, pixelHeight);
  PaintTarget target;
  target.pixelWidth = pixelWidth;
  target.pixelHeight = pixelHeight;
  target.width = width;
  target.height = height;
  target.framebuffer = state_->framebuffer;
  painter.paint(target);
  // Presenting, for an offscreen window: the drawing is done before
  // anyone reads it.
  glFinish();
  state_->painted = true;
  return true;
}

void PaintSurface::release(WindowPainter& painter) {
  if (!state_->painted || !state_->context) {
    return;
  }
  CurrentScope scope(*state_->context);
  if (scope.ok()) {
    painter.releasePaintResources();
  }
  state_->painted = false;
}

Pixels PaintSurface::read() {
  Pixels out;
  if (!state_->context || state_->framebuffer == 0) {
    return out;
  }
  CurrentScope scope(*state_->context);
  if (!scope.ok()) {
    return out;
  }
  out.width = state_->width;
  out.height = state_->height;
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, state_->framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
  return out;
}

}  // namespace lp::headless
