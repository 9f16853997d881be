#include "platform/appkit/opengl/ns_opengl_context.h"

#include "platform/appkit/opengl/ns_opengl_pixel_format.h"
#include "platform/appkit/views/ns_view.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSOpenGLContext, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "flushBuffer", lp::rt::impOf<&NSOpenGLContext::flushBufferImpl>(), "v@:");
})

Ref<NSOpenGLContext> NSOpenGLContext::createWithFormat(NSOpenGLPixelFormat* format, NSOpenGLContext* share) {
  if (!format) return nullptr;
  ::CGLContextObj ctx = nullptr;
  if (CGLCreateContext(format->CGLPixelFormatObj(), share ? share->ctx_ : nullptr, &ctx) != kCGLNoError || !ctx)
    return nullptr;
  return makeRef<NSOpenGLContext>(ctx, format);
}

NSOpenGLContext::NSOpenGLContext(::CGLContextObj ctx, NSOpenGLPixelFormat* format) : ctx_(ctx), format_(format) {}

NSOpenGLContext::~NSOpenGLContext() { CGLDestroyContext(ctx_); }

void NSOpenGLContext::setValues(const GLint* values, NSOpenGLContextParameter parameter) {
  if (values) CGLSetParameter(ctx_, parameter, values);
}

void NSOpenGLContext::getValues(GLint* values, NSOpenGLContextParameter parameter) const {
  if (!values) return;
  if (CGLGetParameter(ctx_, parameter, values) != kCGLNoError) *values = 0;
}

lp::NativeWindow* NSOpenGLContext::viewDrawable() const {
  NSWindow* window = view_ ? view_->window() : nullptr;
  return window ? window->nativeWindow() : nullptr;
}

void NSOpenGLContext::setView(NSView* view) {
  view_ = view;
  // Attaching makes the context current here; a view outside any window
  // has no drawable yet, and update() attaches it later.
  lp::NativeWindow* drawable = viewDrawable();
  if (drawable != lp::cgl::drawable(ctx_)) lp::cgl::setDrawable(ctx_, drawable);
}

void NSOpenGLContext::clearDrawable() {
  view_ = nullptr;
  if (lp::cgl::drawable(ctx_)) lp::cgl::setDrawable(ctx_, nullptr);
}

void NSOpenGLContext::update() {
  lp::NativeWindow* drawable = viewDrawable();
  if (drawable != lp::cgl::drawable(ctx_)) {
    // The view moved to another window (or into its first one).
    lp::cgl::setDrawable(ctx_, drawable);
  } else if (drawable) {
    lp::cgl::update(ctx_);
  }
}

void NSOpenGLContext::flushBuffer() { lp::rt::msgSend<void>(this, LP_SEL("flushBuffer")); }

void NSOpenGLContext::flushBufferImpl() { CGLFlushDrawable(ctx_); }

void NSOpenGLContext::makeCurrentContext() { CGLSetCurrentContext(ctx_); }

void NSOpenGLContext::clearCurrentContext() { CGLSetCurrentContext(nullptr); }
