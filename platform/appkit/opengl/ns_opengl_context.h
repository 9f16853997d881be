// NSOpenGLContext: an OpenGL context shown in a view's window, over the CGL
// context of the graphics layer (platform/graphics/cgl_context.h), which
// keeps the rule that a context is current on one thread at a time and
// makes it current wherever a call through its handle needs it.
//
// What the caller may rely on:
//  - createWithFormat() answers nil for a nil format or when the backend
//    cannot make a context.
//  - The drawable is the whole content of the view's window: setView()
//    attaches the context to that window's native window (the view is
//    expected to fill the content, as the render view does). A view not
//    yet in a window is remembered, and update() attaches it once it is.
//  - update() follows the drawable's new size, and a new window of the
//    view; the frame loop calls it after the view's frame changed.
//  - flushBuffer is registered in the runtime ("flushBuffer"), so that the
//    frame loop can resolve it once and call it directly; it presents what
//    was drawn, on whatever thread calls it (the context is made current
//    there when it is not).
//  - The context holds one reference to its pixel format and to its view.
//  - Made and attached on the main thread; drawn into and flushed on the
//    thread that renders. It is destroyed with the last reference, which
//    must be dropped where the context is current or on no thread at all.
#pragma once

#include "platform/graphics/cgl_context.h"
#include "platform/runtime/ns_object.h"

class NSOpenGLPixelFormat;
class NSView;

using NSOpenGLContextParameter = GLint;
enum : NSOpenGLContextParameter {
  NSOpenGLCPSwapInterval = kCGLCPSwapInterval,      // 1: swaps wait for the refresh, 0: they do not
  NSOpenGLCPSurfaceOpacity = kCGLCPSurfaceOpacity,  // 1: opaque, 0: transparent pixels show through
};

class NSOpenGLContext : public NSObject {
  LP_OBJC_CLASS(NSOpenGLContext)
 public:
  // initWithFormat:shareContext: sharing textures and buffers with
  // `share` when it is given.
  static Ref<NSOpenGLContext> createWithFormat(NSOpenGLPixelFormat* format, NSOpenGLContext* share);

  ~NSOpenGLContext() override;

  // setValues:forParameter: / getValues:forParameter: with one value;
  // a parameter the context does not know is ignored (reads as 0).
  void setValues(const GLint* values, NSOpenGLContextParameter parameter);
  void getValues(GLint* values, NSOpenGLContextParameter parameter) const;

  // Main thread. Renders into the view's window from now on; nil
  // detaches (as clearDrawable).
  void setView(NSView* view);
  NSView* view() const { return view_.get(); }
  void clearDrawable();
  // Main thread. Follows the drawable's size (and the view's window).
  void update();

  // Presents the drawable, through the runtime.
  void flushBuffer();

  // Makes this context current on the calling thread.
  void makeCurrentContext();
  // Makes no context current on the calling thread.
  static void clearCurrentContext();

  ::CGLContextObj CGLContextObj() const { return ctx_; }
  NSOpenGLPixelFormat* pixelFormat() const { return format_.get(); }

  // For makeRef; use createWithFormat. Takes over `ctx`.
  NSOpenGLContext(::CGLContextObj ctx, NSOpenGLPixelFormat* format);

 private:
  void flushBufferImpl();
  // The native window of the view's window, or null.
  lp::NativeWindow* viewDrawable() const;

  ::CGLContextObj ctx_;
  Ref<NSOpenGLPixelFormat> format_;
  Ref<NSView> view_;
};
